# The allocation-failure sweep over every tool of the three plug-ins, in the
# stand-in host with its fault injection (short form; NIRU_SWEEP_FULL=1 in
# the environment tries every faultable call).
niru_win_test(sweep_win_tests COST 160
  SOURCES
    win/helpers/sweep_driver.cpp
    win/sweep/sweep_test.cpp
  LIBS niru_test_util niru_standin niru_share_seal_fixture gtest_main ws2_32)
if(NIRU_WIN32)
  add_dependencies(sweep_win_tests NIRUClip NIRUShare NIRUReplace url_recorder)
endif()
