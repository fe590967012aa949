/*
 * NIRUShare's server against the table of requests that every receiver
 * refuses (tests/share_refused_requests.h, which niru-share's receiver is
 * tested with too): each row leaves the clipboard untouched, and the next
 * peer is served.
 */
#include <string>

#include "tests/share_refused_requests.h"
#include "tests/win/helpers/share_test_base.h"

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
            refused_then_next_served(row.bytes, options, true, &index);
            if (HasFatalFailure())
                return;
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
