/*
 * NIRUShare's server against the table of requests that every receiver
 * refuses (tests/share_refused_requests.h, which niru-share's receiver is
 * tested with too): each row leaves the clipboard untouched, and the next
 * peer is served.
 */
#include <string>

#include "tests/share_refused_requests.h"
#include "tests/win/share_test_base.h"

class ShareRefused : public ShareTest
{
  protected:
    /* The rows whose receiver has this TYPE list, against one machine. */
    void refuse_rows(const char *name, const char *types)
    {
        start(name, {{"SAMETYPE", "1"},
                     {"TYPE", types},
                     {"DENYCLIENT", "0"},
                     {"CLIENT", ""},
                     {"HEADERTIMEOUT", "500"},
                     {"IDLETIMEOUT", "500"}});
        int index = 0;
        for (const RefusedRequest &row : refused_requests()) {
            if (std::string(row.types) != types)
                continue;
            SCOPED_TRACE(row.name);
            std::string options;
            if (row.end == REFUSED_END_HOLD)
                options = "end=hold wait_ms=10000";
            if (row.end == REFUSED_END_TRICKLE) {
                /* The header at once, then a byte every 100 ms. */
                options = "gap_ms=100 pieces=" + std::to_string(row.bytes.find("\r\n\r\n") + 4);
                for (int i = 0; i < 10; i++)
                    options += ",1";
            }
            int sets_before = watch_counts().clipboard_sets;
            std::string before = clipboard_bytes(CF_TEXT);
            PeerSend sent = peer_send(port, row.bytes, options);
            ASSERT_TRUE(sent.connected);
            EXPECT_EQ("", sent.received);
            EXPECT_GE(sent.closed_ms, 0) << "expected the server to close the connection";
            EXPECT_EQ(sets_before, watch_counts().clipboard_sets) << "expected nothing set";
            EXPECT_EQ(before, clipboard_bytes(CF_TEXT));

            std::string next = z(("next " + std::to_string(index++)).c_str());
            PeerSend served = peer_send(port, share_request("TEXT", next));
            ASSERT_GE(served.closed_ms, 0);
            EXPECT_EQ(next, clipboard_bytes(CF_TEXT)) << "expected the next peer served";
            ASSERT_EQ(1, standin_sync(machine.host, 10000));
        }
        EXPECT_GT(index, 0) << "no rows for TYPE " << types;
    }
};

TEST_F(ShareRefused, RowsForTypeText)
{
    refuse_rows("share_refused_text", "TEXT");
}

TEST_F(ShareRefused, RowsForTypeTextAndBitmap)
{
    refuse_rows("share_refused_bitmap", "TEXT;BITMAP");
}
