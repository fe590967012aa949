# NIRUClip's paste tools and forced copy under Wine: stack, queue and select
# pastes and the paste rules, typed as real key input into paste_target.exe
# (a program of its own in bin/, also used by the demo), and forced copy
# from real windows at real pointer positions.
if(NIRU_WIN32)
  add_executable(paste_target win/paste_target.cpp)
  target_include_directories(paste_target PRIVATE ${CMAKE_SOURCE_DIR})
endif()

niru_win_test(clip_paste_win_tests
  SOURCES
    win/clip_paste_fixture.cpp
    win/clip_paste_test.cpp
    win/clip_paste_rules_test.cpp
  LIBS niru_test_util niru_standin_host gtest_main)
niru_win_test(clip_copy_win_tests
  SOURCES win/clip_copy_test.cpp
  LIBS niru_test_util niru_standin_host gtest_main)
if(NIRU_WIN32)
  add_dependencies(clip_paste_win_tests NIRUClip paste_target)
  add_dependencies(clip_copy_win_tests NIRUClip)
endif()
