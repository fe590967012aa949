# NIRUClip under Wine: folding, queue and concatenation, save, search and
# URI completion, tray animation and the three property dialogs, all through
# the stand-in host. url_recorder.exe is the prefix's http handler
# (tools/wine-prefix-settings.sh) that catches the search addresses.
if(NIRU_WIN32)
  add_executable(url_recorder win/url_recorder.cpp)
  target_include_directories(url_recorder PRIVATE ${CMAKE_SOURCE_DIR})
endif()

niru_win_test(clip_tool_win_tests COST 90
  SOURCES
    win/clip_fixture.cpp
    win/clip_history_test.cpp
    win/clip_queue_cat_test.cpp
    win/clip_save_test.cpp
    win/clip_search_uri_test.cpp
    win/clip_tray_test.cpp
    win/clip_dialog_test.cpp
  LIBS niru_test_util niru_standin_host gtest_main shell32 gdi32)
if(NIRU_WIN32)
  add_dependencies(clip_tool_win_tests NIRUClip url_recorder)
endif()

# clip_show.exe: the tray animation printed for the demo, and dialogs opened
# for tools/screenshots.sh.
if(NIRU_WIN32)
  add_executable(clip_show win/clip_show.cpp)
  target_include_directories(clip_show PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(clip_show PRIVATE niru_standin_host shell32)
  add_dependencies(clip_show NIRUClip)
endif()
