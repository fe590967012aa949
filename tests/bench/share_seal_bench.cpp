/*
 * The cost of sealing: a 32 MiB text copied on one machine (this program's
 * Wine prefix) until it is on the clipboard of the other (share_machine.exe
 * in a second prefix), first with both machines unsealed, then with both
 * sealed with one passphrase, in the same run. Prints the medians and the
 * ratio sealed to unsealed. A first round of each is not counted: it pays
 * for the key derivation and for warming up. That derivation (PBKDF2, paid
 * once per passphrase and salt, then cached) is timed on its own as well,
 * in this process through the same bcrypt calls NIRUShare makes.
 *
 * Runs beside the Python peer (tests/peers/run_with_peer.sh), which starts
 * the second machine. --quick: 1 MiB, one counted round, for the test
 * command.
 */
#include "tests/bench/share_bench.h"
#include "tests/win/helpers/share_seal_fixture.h"

#include <algorithm>
#include <stdio.h>
#include <string.h>

#include "share/wire/seal_keys.h"

/* The copy on this machine until the other's clipboard holds all of it, in
 * ms; -1 when it did not arrive. */
static double one_copy(ShareMachine *local, RemoteMachine *remote, const std::string &text)
{
    if (!bench_wait_begin(remote, text.size() + 1))
        return -1;
    double start = counter_ms();
    if (standin_copy_text(local->host, text.c_str()) != 1)
        return -1;
    Fields done = reply_fields(link_read_line(&remote->link, 130000));
    bench_forget(local, remote);
    if (done["found"] != "1" || done["size_ok"] != "1")
        return -1;
    return atof(done["at"].c_str()) - start;
}

/* The key derivation of a sender's first sealed send, in ms: a keyring
 * with a fresh salt each time, so nothing comes from a cache. -1 when it
 * failed. */
static double one_derivation(const std::string &passphrase)
{
    SealKeyring ring;
    if (!seal_keyring_init(&ring, (const unsigned char *)passphrase.data(), passphrase.size()))
        return -1;
    double start = counter_ms();
    const SealKey *key = seal_keyring_own_key(&ring);
    double took = counter_ms() - start;
    bool derived = key != NULL && key->ready;
    seal_keyring_wipe(&ring);
    if (!derived)
        return -1;
    return took;
}

/* Both machines started (sealed with the passphrase unless it is empty),
 * rounds + 1 copies made, the first not counted, both stopped. */
static std::vector<double> measure(RemoteMachine *remote, const std::string &passphrase,
                                   size_t size, int rounds)
{
    std::vector<double> times;
    uint16_t local_port = share_free_port(), remote_port = share_free_port();
    SettingsKeys a, b;
    bench_machine_keys(local_port, remote_port, &a, &b);
    std::string command = "start keys=" + remote_keys(b);
    if (!passphrase.empty()) {
        command += " passphrase=" + to_hex(passphrase);
        a.push_back({"PASSPHRASE", seal_protected(passphrase)});
    }
    ShareMachine local;
    if (remote_call(remote, command, 60000) != "ok" || !machine_start(&local, "seal_bench_a", a)) {
        fprintf(stderr, "share_seal_bench: a machine did not start\n");
        return times;
    }
    standin_startup(local.host);
    for (int round = 0; round <= rounds; round++) {
        std::string text(size - 1, (char)('a' + round % 26));
        for (size_t i = 0; i < text.size(); i += 4096)
            text[i] = (char)('A' + (i / 4096 + (size_t)round) % 26);
        double took = one_copy(&local, remote, text);
        if (took < 0) {
            fprintf(stderr, "share_seal_bench: round %d did not arrive\n", round);
            times.clear();
            break;
        }
        if (round > 0)
            times.push_back(took);
    }
    machine_stop(&local);
    remote_call(remote, "stop", 60000);
    return times;
}

int main(int argc, char **argv)
{
    bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
    size_t size = quick ? (1u << 20) : (32u << 20);
    int rounds = quick ? 1 : 5;
    if (share_peer() == NULL) {
        fprintf(stderr, "share_seal_bench: the peer is not running\n");
        return 1;
    }
    RemoteMachine remote;
    if (!remote_start(&remote, "seal_bench_b", 120000)) {
        fprintf(stderr, "share_seal_bench: the second machine did not start\n");
        return 1;
    }
    std::vector<double> derivations;
    for (int round = 0; round < (quick ? 1 : 5); round++)
        derivations.push_back(one_derivation("bench passphrase"));
    std::vector<double> plain = measure(&remote, "", size, rounds);
    std::vector<double> sealed = measure(&remote, "bench passphrase", size, rounds);
    int status = 1;
    bool derived = std::find(derivations.begin(), derivations.end(), -1.0) == derivations.end();
    if (!derived)
        fprintf(stderr, "share_seal_bench: a key derivation failed\n");
    if (derived && (int)plain.size() == rounds && (int)sealed.size() == rounds) {
        double mib = (double)size / (1024.0 * 1024.0), p = median_of(plain), s = median_of(sealed);
        printf("share_seal_bench: %.0f MiB text, copy on A to the data on B's clipboard, %d "
               "rounds, medians\n",
               mib, rounds);
        printf("  unsealed: %8.1f ms  %7.1f MiB/s\n", p, mib * 1000.0 / p);
        printf("  sealed:   %8.1f ms  %7.1f MiB/s\n", s, mib * 1000.0 / s);
        printf("  ratio sealed to unsealed: %.2f\n", s / p);
        printf("  key derivation, PBKDF2-HMAC-SHA256 %d iterations (once per salt, then "
               "cached): %.1f ms median of %d\n",
               (int)SEAL_PBKDF2_ITERATIONS, median_of(derivations), (int)derivations.size());
        status = 0;
    }
    remote_end(&remote);
    return status;
}
