/*
 * Two machines: this program's Wine prefix and a second one (its own
 * wineserver, clipboard and display) running share_machine.exe, each with a
 * stand-in host and NIRUShare, each the other's only client, on loopback.
 * A copy on either side appears in the other's history; the echo guard
 * keeps it from coming back.
 */
#include "tests/win/helpers/share_test_base.h"

class ShareMachines : public ShareTwoMachinesTest
{
  protected:
    ShareMachines() : ShareTwoMachinesTest("share_machine_b")
    {
    }
};

TEST_F(ShareMachines, CopiesTravelBothWaysAndDoNotComeBack)
{
    const SettingsKeys common = {{"TYPE", "TEXT"}, {"SAMETYPE", "1"}, {"DENYCLIENT", "1"}};
    SettingsKeys b = common;
    b.push_back({"SERVERPORT", std::to_string(remote_port)});
    b.push_back({"SERVERADDRESS", "127.0.0.1"});
    b.push_back({"CLIENT", "127.0.0.1:" + std::to_string(port)});
    ASSERT_EQ("ok", remote_call(&remote, "start keys=" + remote_keys(b), 60000));
    SettingsKeys a = common;
    a.push_back({"CLIENT", "127.0.0.1:" + std::to_string(remote_port)});
    start("share_machine_a", a);

    copy("copied on A");
    ASSERT_TRUE(remote_wait_newest(&remote, z("copied on A"), 10000)) << "A's copy reaches B";

    ASSERT_EQ("ok", remote_call(&remote, "copy text=" + to_hex("copied on B")));
    ASSERT_TRUE(machine_wait_newest(&machine, z("copied on B"), 10000)) << "B's copy reaches A";
    /* Had B sent A's copy back, it would be in A's history before B's copy
     * (B's one slot for A is busy until that send ends). */
    EXPECT_EQ((std::vector<std::string>{z("copied on B"), z("copied on A")}),
              machine_texts(&machine));

    copy("A again");
    ASSERT_TRUE(remote_wait_newest(&remote, z("A again"), 10000)) << "the guard skipped once only";
    ASSERT_EQ("ok", remote_call(&remote, "sync"));
    ASSERT_EQ(1, standin_sync(machine.host, 10000));
    const std::vector<std::string> both = {z("A again"), z("copied on B"), z("copied on A")};
    EXPECT_EQ(both, remote_texts(&remote));
    EXPECT_EQ(both, machine_texts(&machine));
}
