# NIRUClip's paste tools and forced copy under Wine: stack, queue and select
# pastes and the paste rules, typed as real key input into paste_target.exe
# (a program of its own in bin/, also used by the demo), and forced copy
# from real windows at real pointer positions.
if(NIRU_WIN32)
  niru_test_program(paste_target SOURCES win/helpers/paste_target.cpp)
endif()

niru_win_test(clip_paste_win_tests
  SOURCES
    win/helpers/clip_paste_fixture.cpp
    win/clip/clip_paste_test.cpp
    win/clip/clip_paste_rules_test.cpp
  LIBS niru_test_util niru_standin gtest_main)
niru_win_test(clip_copy_win_tests
  SOURCES win/clip/clip_copy_test.cpp
  LIBS niru_test_util niru_standin gtest_main)
if(NIRU_WIN32)
  add_dependencies(clip_paste_win_tests NIRUClip paste_target)
  add_dependencies(clip_copy_win_tests NIRUClip)
endif()
