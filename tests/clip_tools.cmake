# NIRUClip under Wine: folding, queue and concatenation, save, search and
# URI completion, tray animation and the three property dialogs, all through
# the stand-in host. url_recorder.exe is the prefix's http handler
# (tools/wine-prefix-settings.sh) that catches the search addresses.
if(NIRU_WIN32)
  niru_test_program(url_recorder SOURCES win/helpers/url_recorder.cpp)
endif()

niru_win_test(clip_tool_win_tests COST 90
  SOURCES
    win/helpers/clip_fixture.cpp
    win/clip/clip_history_test.cpp
    win/clip/clip_queue_cat_test.cpp
    win/clip/clip_save_test.cpp
    win/clip/clip_search_uri_test.cpp
    win/clip/clip_tray_test.cpp
    win/clip/clip_dialog_test.cpp
  LIBS niru_test_util niru_standin gtest_main shell32 gdi32)
if(NIRU_WIN32)
  add_dependencies(clip_tool_win_tests NIRUClip url_recorder)
endif()
