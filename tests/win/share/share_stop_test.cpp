/*
 * NIRUShare's stop under Wine against what a real NIRU does: its window
 * owns the clipboard (it put an entry back), and it shuts sharing down
 * just as the listener puts a peer's request on the clipboard. The
 * listener's EmptyClipboard then waits for NIRU's window, whose thread is
 * in the shut-down: the shut-down must answer it and end at once, with no
 * thread ended from outside.
 */
#include "tests/win/helpers/share_test_base.h"

class ShareStop : public ShareTest
{
};

TEST_F(ShareStop, ShutDownWhileARequestIsApplied)
{
    start("share_stop_apply", {{"TYPE", "TEXT"}, {"DENYCLIENT", "0"}, {"CLIENT", ""}});
    standin_set_own_clipboard(machine.host, 1);
    copy("mine");
    ASSERT_EQ(standin_window(machine.host), GetClipboardOwner())
        << "expected the host's window to own the clipboard";
    /* The shut-down begins while the listener is about to empty the
     * clipboard, and is inside its stop when the owner's message comes. */
    const DWORD hold_ms = 200;
    ASSERT_EQ(1, standin_shutdown_during_empty(machine.host, "NIRUShare.dll", hold_ms));
    int job = peer_send_async(port, share_request("TEXT", z("from peer")));
    ASSERT_NE(0, job);
    DWORD waited = GetTickCount();
    while (!standin_empty_held(machine.host) && GetTickCount() - waited < 10000)
        Sleep(5);
    ASSERT_TRUE(standin_empty_held(machine.host)) << "the listener never emptied the clipboard";
    double before = counter_ms();
    EXPECT_EQ(0, standin_shutdown(machine.host));
    double took = counter_ms() - before;
    /* A stop that waits without answering stands still until Wine gives
     * up on the owner's message (5 s). */
    EXPECT_LT(took, 1000.0) << "the shut-down took " << took << " ms (" << hold_ms
                            << " of them held on purpose)";
    peer_wait(job, 10000);
    /* The listener still put the peer's request on the clipboard, and the
     * host makes an entry of it after the shut-down; that entry's call
     * starts a server again, as every new entry does. Stopped here. */
    ASSERT_EQ(1, standin_sync(machine.host, 10000));
    EXPECT_EQ(1, standin_call_tool_items(machine.host, "clipbord_share", CALL_SHUTDOWN, 1));
    EXPECT_EQ(0, watch_counts().threads_terminated);
}
