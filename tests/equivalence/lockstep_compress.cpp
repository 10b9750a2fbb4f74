// lockstep_compress: feeds two builds of the codec, loaded as shared libraries into this process,
// identical CompressBuffer calls in lockstep and stops at the first call where they differ
// (compare_lockstep.sh builds both and runs it).
//
//   lockstep_compress OLD.so NEW.so SERIES COUNT [MAXSIZE [FIRSTCASE]]
//       COUNT generated inputs (up to MAXSIZE bytes, default 300000) with random levels, modes,
//       flags and piece sizes; FIRSTCASE reruns a reported case.
//   lockstep_compress OLD.so NEW.so --big SERIES MIB [LEVEL [MODE]]
//       one generated stream of MIB MiB in the file jobs' form (16384-byte sources, 20480-byte
//       destinations, CF_KEEP_HISTORY); without LEVEL and MODE they change every MiB.
//
// SERIES picks the generated inputs and calls: the same series and case number give the same
// input and the same calls every time.
//
// Per call it compares the status, the source pointer and count, how far the destination moved
// and its count, the bytes of every destination once reported, and the 64 bytes after each
// destination. A difference (or a crash inside either build) is printed, and the input and the
// calls are written to lockstep-SERIES-CASE.bin and .txt in the current folder.
// LOCKSTEP_MODES (e.g. "01") limits the modes of the generated cases; LOCKSTEP_VERBOSE=1 prints
// each case's calling pattern.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "digest_support.h"
#include "qor/codec.h"

namespace {

using SizeFn = uint16_t (*)();
using InitFn = uint16_t (*)(CompressionHistory*);
using CompressFn = CodecStatus (*)(const uint8_t**, uint8_t**, uint32_t*, uint32_t*,
                                   CompressionHistory*, uint32_t, uint32_t);

// Each side keeps its entry points together with a history block sized by its own library, so the
// two builds may lay out that struct differently. A history must only be passed to the functions
// it is stored with.
struct Codec {
    InitFn init;
    CompressFn compress;
    CompressionHistory* h;
};

Codec Load(const char* path) {
    // RTLD_LOCAL keeps each library's symbols out of the global scope, since both builds export
    // the same names. RTLD_NOW resolves undefined functions here, so a library that lacks one
    // fails at load and not in the middle of a case.
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "dlopen %s: %s\n", path, dlerror());
        std::exit(2);
    }
    auto size = reinterpret_cast<SizeFn>(dlsym(lib, "CompressionHistorySize"));
    Codec c{reinterpret_cast<InitFn>(dlsym(lib, "InitCompressionHistory")),
            reinterpret_cast<CompressFn>(dlsym(lib, "CompressBuffer")), nullptr};
    if (!size || !c.init || !c.compress) {
        std::fprintf(stderr, "dlsym %s\n", path);
        std::exit(2);
    }
    // The block is uninitialised memory until RunCase or RunBig calls init on it. It is never
    // freed and the library is never closed; both last as long as the process.
    c.h = static_cast<CompressionHistory*>(std::malloc(size()));
    return c;
}

// The splitmix64 generator, with its whole state in one 64-bit word. A case is defined by the
// order of its draws, so adding, removing or moving a draw changes everything that follows it
// under the same series and case number.
struct Rng {
    uint64_t s;
    uint64_t Next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0..n-1. With n == 0 it returns 0 without drawing, so the state does not advance.
    uint32_t Below(uint64_t n) { return n ? static_cast<uint32_t>(Next() % n) : 0; }
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    // 1..max, log-uniform-ish (biased to small values).
    uint32_t Biased(uint32_t max) {
        if (max <= 1) return 1;
        // The guard above keeps 0 away from __builtin_clz, whose result is undefined there. For
        // max 4096 the bit count is 1..13 and the upper bound 2, 4, 8 and so on up to 4096, with
        // 8192 cut back to max; each doubling is equally likely, which favours short lengths.
        const uint32_t bits = 1 + Below(32 - __builtin_clz(max));
        return 1 + Below(std::min<uint64_t>(max, 1ull << bits));
    }
};

std::vector<std::vector<uint8_t>> samples;

// Slices of the generated inputs serve as realistic pieces: the same on every machine, so that a
// series gives the same inputs everywhere.
void LoadSamples() {
    // Empty inputs are left out so that drawing a sample always yields at least one byte; the
    // loops that call Chunk until they have enough data rely on that to finish.
    for (auto& input : qor_inputs::StandardInputs())
        if (!input.data.empty()) samples.push_back(std::move(input.data));
}

// Appends one chunk of at most `max` bytes of generator `type` (-1: random) to out; back-copies
// read from out's own tail.
void Chunk(Rng& r, std::vector<uint8_t>& out, size_t max, int type) {
    if (type < 0) type = r.Below(6);
    // A back-copy needs earlier bytes to read, so at the start of an input random bytes take its
    // place.
    if (type == 4 && out.size() < 2) type = 0;
    const uint32_t caps[] = {16, 256, 4096, 65536};
    // The cap is drawn first and the length is then biased below it, so short chunks dominate even
    // under the 65536 cap. The result is at least 1 whenever max is.
    const size_t len = std::min<size_t>(max, r.Biased(caps[r.Below(4)]));
    const uint32_t mutRates[] = {0, 20, 300, 5000};
    const uint32_t mut = mutRates[r.Below(4)];  // one mutation per `mut` bytes on average
    // A rate of 0 short-circuits before the draw, so unmutated chunks use up no random numbers
    // here.
    auto mutate = [&](uint8_t b) { return mut && r.Below(mut) == 0 ? uint8_t(r.Next()) : b; };
    switch (type) {
        case 0:
            for (size_t i = 0; i < len; ++i) out.push_back(uint8_t(r.Next()));
            break;
        case 1: {
            // Half of the runs use a byte drawn at random; the other half are split evenly between
            // 0 and 0xFF.
            const uint8_t b = r.Chance(50) ? uint8_t(r.Chance(50) ? 0 : 0xFF) : uint8_t(r.Next());
            out.insert(out.end(), len, b);
            break;
        }
        case 2: {
            uint8_t pat[20];
            // With alpha 256 the cast to uint8_t wraps, so 'a' plus the draw covers every byte
            // value; otherwise the pattern uses 2 to 5 letters starting at 'a'. The period is
            // 1..20, which matches the size of pat.
            const uint32_t period = 1 + r.Below(20), alpha = r.Chance(50) ? 256 : 2 + r.Below(4);
            for (auto& b : pat) b = uint8_t('a' + r.Below(alpha));
            for (size_t i = 0; i < len; ++i) out.push_back(mutate(pat[i % period]));
            break;
        }
        case 3: {
            // Text-like data: 3..42 words of 1..9 letters from an alphabet of 2..16, repeated in
            // random order with separators.
            const uint32_t alpha = 2 + r.Below(15), words = 3 + r.Below(40);
            std::vector<std::string> vocab(words);
            for (auto& w : vocab)
                for (uint32_t k = 1 + r.Below(9); k--;) w += char('a' + r.Below(alpha));
            // The target size is checked before every single byte, so a word is cut off where
            // necessary and the chunk has exactly len bytes.
            const size_t end = out.size() + len;
            while (out.size() < end) {
                // The smaller of two draws favours low indices, so some words are far more
                // frequent than others: with 10 words the first comes up 19 times in 100, the last
                // once.
                const std::string& w = vocab[std::min(r.Below(words), r.Below(words))];
                for (char c : w)
                    if (out.size() < end) out.push_back(mutate(uint8_t(c)));
                if (out.size() < end) out.push_back(r.Chance(90) ? ' ' : r.Chance(50) ? '\n' : '.');
            }
            break;
        }
        case 4: {
            // The distance is 1..4096 and never more than what out already holds, so the index
            // below stays inside it.
            const size_t dist = 1 + r.Below(std::min<size_t>(4096, out.size()));
            // out grows with every byte, so the distance stays constant and a copy longer than
            // dist reads bytes it has just written. With dist 1 it repeats the last byte, and a
            // mutated byte carries on into the later repeats.
            for (size_t i = 0; i < len; ++i) out.push_back(mutate(out[out.size() - dist]));
            break;
        }
        default: {
            const auto& f = samples[r.Below(samples.size())];
            // The start is drawn from 0..size-n, so the slice ends at the sample's end at the
            // latest.
            const size_t n = std::min(len, f.size()), at = r.Below(f.size() - n + 1);
            out.insert(out.end(), f.begin() + at, f.begin() + at + n);
            break;
        }
    }
}

// LOCKSTEP_MODES (e.g. "01") limits the modes the cases pick; default all four.
uint32_t PickMode(Rng& r) {
    static const std::string allowed =
        std::getenv("LOCKSTEP_MODES") ? std::getenv("LOCKSTEP_MODES") : "0123";
    // Exactly one draw is made whatever the setting, so limiting the modes does not shift the
    // draws that follow. With "01" the draws 0 and 1 stay as they are, while 2 becomes 0 and 3
    // becomes 1. The test for an empty setting also keeps the modulo below from dividing by zero.
    const uint32_t m = r.Below(4);
    return allowed.find(char('0' + m)) != std::string::npos || allowed.empty()
               ? m
               : allowed[m % allowed.size()] - '0';
}

uint32_t PickLevel(Rng& r) {
    static const uint32_t common[] = {0, 1, 2, 3, 7, 9, 255};
    // 80 in 100 picks come from the short list, 17 from 0..255, and 3 from 256..1279.
    const uint32_t u = r.Below(100);
    if (u < 80) return common[r.Below(7)];
    if (u < 97) return r.Below(256);
    return 256 * (1 + r.Below(4)) + r.Below(256);  // taken modulo 256
}

// Guard bytes placed after the usable part of every destination; CallBoth compares them after each
// call.
constexpr size_t kCanary = 64;

// One codec's side of the lockstep.
struct Side {
    // The four call variables below are passed by address, so the codec moves them and they carry
    // over from one call to the next until a new piece is set.
    Codec c;
    const uint8_t* s = nullptr;
    uint8_t* d = nullptr;
    uint32_t sc = 0, dc = 0;
    std::vector<uint8_t> buf;  // current destination piece plus canary
    size_t size = 0;           // its usable size
    void NewDestination(size_t n) {
        // Refilling the whole buffer gives both sides the same starting contents and clears what
        // the last piece left. It can also reallocate, so d has to be set again afterwards.
        buf.assign(n + kCanary, 0xA5);
        d = buf.data();
        dc = static_cast<uint32_t>(n);
        size = n;
    }
};

Side A, B;  // A: the old build, B: the new one

// A crash inside a codec call is reported like a difference (best effort, from the handler).
const char* volatile gWhich = nullptr;
// The stored function refers to locals of the running RunCase or RunBig, so the handler calls it
// only while gWhich is set, that is, during a codec call.
std::function<void(const std::string&)> gOnCrash;

void OnSignal(int sig) {
    // The default action is restored first, so the raise at the end terminates the process instead
    // of entering this handler again.
    signal(sig, SIG_DFL);
    if (gWhich && gOnCrash) {
        gOnCrash(std::string("crash (signal ") + std::to_string(sig) + ", " + strsignal(sig) +
                 ") inside the " + gWhich + " codec's CompressBuffer");
        // _exit skips destructors and exit handlers, which could trip over the state the crash
        // left. It does not flush stdio either, so the reporting functions must flush stdout
        // themselves.
        _exit(1);
    }
    // The signal is blocked while its handler runs, so this one stays pending until the handler
    // returns; the process then dies of the original signal.
    raise(sig);
}

void CatchCrashes() {
    // A separate stack lets the handler run even when the crash was a stack overflow. It is static
    // because it must outlive this function.
    static char stack[1 << 16];
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = sizeof stack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sa.sa_flags = SA_ONSTACK;
    // SIGABRT is included so that an abort or a failed assert inside a codec is reported too.
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &sa, nullptr);
}

// Makes the same call on both sides and compares; returns an empty string or what differed.
std::string CallBoth(uint32_t flags, uint32_t level, CodecStatus* status, uint64_t* outBytes) {
    // Both sides read the same source memory, so one start pointer serves both. The destinations
    // are separate buffers, so only the distances moved can be compared.
    const uint8_t* const s0 = A.s;
    uint8_t* const da0 = A.d;
    uint8_t* const db0 = B.d;
    gWhich = "old";
    const CodecStatus sa = A.c.compress(&A.s, &A.d, &A.sc, &A.dc, A.c.h, flags, level);
    gWhich = "new";
    const CodecStatus sb = B.c.compress(&B.s, &B.d, &B.sc, &B.dc, B.c.h, flags, level);
    // Cleared before the comparisons, so that a fault in them is not blamed on a codec.
    gWhich = nullptr;
    *status = sa;
    char m[256];
    // The first difference found is the one returned, so the tests run from the status through the
    // moved variables to the bytes.
    if (sa != sb) return snprintf(m, sizeof m, "status old %u new %u", sa, sb), m;
    if (A.s != B.s)
        return snprintf(m, sizeof m, "source advance old %td new %td", A.s - s0, B.s - s0), m;
    if (A.sc != B.sc) return snprintf(m, sizeof m, "source count old %u new %u", A.sc, B.sc), m;
    if (A.d - da0 != B.d - db0)
        return snprintf(m, sizeof m, "destination advance old %td new %td", A.d - da0, B.d - db0),
               m;
    if (A.dc != B.dc)
        return snprintf(m, sizeof m, "destination count old %u new %u", A.dc, B.dc), m;
    // Each guard area is compared with the other side's and not with 0xA5, so bytes written there
    // identically by both builds count as equal.
    if (A.buf.size() != B.buf.size() ||
        std::memcmp(A.buf.data() + A.size, B.buf.data() + B.size, kCanary) != 0)
        return "bytes past the destination end differ";
    if (sa & (CS_DESTINATION_FULL | CS_STREAM_END)) {
        // The checks above have shown that both destinations advanced equally, so a range test on
        // the old side covers both. It has to come before memcmp, which would otherwise read
        // through a stray pointer.
        const size_t n = static_cast<size_t>(A.d - da0);
        if (A.d < A.buf.data() || A.d > A.buf.data() + A.size)
            return "destination pointer out of range";
        if (std::memcmp(da0, db0, n) != 0) {
            // memcmp has already found a difference, so the scan below stops before n.
            size_t i = 0;
            while (da0[i] == db0[i]) ++i;
            return snprintf(m, sizeof m,
                            "output byte %zu of this destination piece (of %zu) differs: old %02x "
                            "new %02x",
                            i, n, da0[i], db0[i]),
                   m;
        }
        *outBytes += n;
    }
    return {};
}

// Holds the variables as they were before the call; only the status is filled in afterwards.
struct CallLog {
    size_t srcOffset;
    uint32_t srcCount, dstCount;
    bool newSrc, newDst;
    uint32_t flags, level;
    CodecStatus status;
};

struct Pattern {
    int srcKind, dstKind;  // see SrcStep/DstStep
    // Used only when dstKind is 4.
    uint32_t fixedDst;
    bool keep, stop;
    uint32_t changeRate;  // 0: never; else level/mode change with chance 1/changeRate per call
    std::vector<size_t> bounds;  // stream ends (END_OF_INPUT positions), last = input size
    std::string Describe(size_t n) const {
        // The order of these names must match the cases of srcStep and dstStep in RunCase, or a
        // report describes the wrong pattern.
        static const char* sk[] = {"fixed 16384", "random 1..64KiB biased", "tiny 1..64",
                                   "whole remaining segment"};
        static const char* dk[] = {"big (n*1.5+4096)", "fixed 20480", "tiny 16..40",
                                   "random 16..8192", "fixed small"};
        std::string t = "input " + std::to_string(n) + " bytes\nsource pieces: ";
        t += sk[srcKind];
        t += "\ndestination pieces: ";
        t += dk[dstKind];
        if (dstKind == 4) t.append(" ").append(std::to_string(fixedDst));
        t += "\nflags: ";
        if (keep) t += "CF_KEEP_HISTORY ";
        if (stop) t += "CF_STOP_WHEN_FULL ";
        t += "\nlevel/mode change rate: ";
        t += changeRate ? "1/" + std::to_string(changeRate) : std::string("never");
        t += "\nstream ends (CF_END_OF_INPUT at):";
        for (size_t b : bounds) t.append(" ").append(std::to_string(b));
        t += "\n";
        return t;
    }
};

struct Totals {
    uint64_t cases = 0, inBytes = 0, outBytes = 0, calls = 0, streams = 0, refused = 0, capped = 0;
    // Indexed by the low three bits of the status.
    uint64_t status[8] = {};
};

bool RunCase(uint64_t series, uint64_t caseNo, size_t maxSize, Totals& t) {
    // The shift binds tighter than the xor, so series 3 case 5 gives the seed 0x300000005. Every
    // case has its own seed and can be run without those before it.
    Rng r{series << 32 ^ caseNo};
    r.Next();
    // Input.
    size_t n;
    // Sizes come in bands: 5 in 100 have up to 8 bytes, 20 up to 300, 30 up to 5000, 30 up to
    // 70000 and 15 up to maxSize. As maxSize takes part in the draw, a rerun needs the same value,
    // which is why the report prints it.
    const uint32_t u = r.Below(100);
    if (u < 5)
        n = r.Below(9);
    else if (u < 25)
        n = r.Below(301);
    else if (u < 55)
        n = r.Below(5001);
    else if (u < 85)
        n = r.Below(70001);
    else
        n = r.Below(maxSize + 1);
    n = std::min(n, maxSize);
    std::vector<uint8_t> in;
    in.reserve(n);
    // In 30 of 100 cases one generator fills the whole input; otherwise every chunk picks its own.
    const int single = r.Chance(30) ? static_cast<int>(r.Below(6)) : -1;
    while (in.size() < n) Chunk(r, in, n - in.size(), single);

    // Calling pattern.
    Pattern p{};
    // One case in five hands over each whole segment with a destination larger than the input; the
    // others mix the piece sizes freely.
    const bool whole = r.Chance(20);
    p.srcKind = whole ? 3 : static_cast<int>(r.Below(4));
    p.dstKind = whole ? 0 : static_cast<int>(r.Below(4));
    p.keep = r.Chance(50);
    p.stop = r.Chance(whole ? 10 : 15);
    if (p.stop && r.Chance(60)) {
        p.dstKind = 4;
        // The arithmetic is signed so that a small input can go below zero before it is raised to
        // 16. For n 1000, divisor 4 and draw 10 it gives 250 + 10 - 32 = 228, a size near a
        // fraction of the input, where the destination may fill before the input ends.
        p.fixedDst = static_cast<uint32_t>(
            std::max<int64_t>(16, int64_t(n / (1 + r.Below(8))) + r.Below(64) - 32));
    }
    p.changeRate = !whole && r.Chance(15) ? 2 + r.Below(200) : 0;
    if (!whole && n > 1 && r.Chance(20))
        for (uint32_t k = r.Below(5); k--;) p.bounds.push_back(1 + r.Below(n - 1));
    // The input size is always a bound, even for an empty input. Sorting matters because the
    // search for the next segment end takes the first bound beyond pos.
    p.bounds.push_back(n);
    std::sort(p.bounds.begin(), p.bounds.end());
    p.bounds.erase(std::unique(p.bounds.begin(), p.bounds.end()), p.bounds.end());
    uint32_t level = PickLevel(r), mode = PickMode(r);

    auto srcStep = [&]() -> size_t {
        switch (p.srcKind) {
            case 0:
                return 16384;
            case 1:
                return r.Biased(65536);
            case 2:
                return 1 + r.Below(64);
            default:
                // The caller cuts this down to what is left of the segment.
                return SIZE_MAX;
        }
    };
    auto dstStep = [&]() -> size_t {
        switch (p.dstKind) {
            case 0:
                return n + n / 2 + 4096;
            case 1:
                return 20480;
            case 2:
                return 16 + r.Below(25);
            case 3:
                return 16 + r.Below(8177);
            default:
                return p.fixedDst;
        }
    };

    if (std::getenv("LOCKSTEP_VERBOSE"))
        std::printf("case %llu: level %u mode %u\n%s", (unsigned long long)caseNo, level, mode,
                    p.Describe(n).c_str());
    // The histories are initialised once per case and not between its streams, so later streams
    // start from whatever history the earlier ones left.
    A.c.init(A.c.h);
    B.c.init(B.c.h);
    std::vector<CallLog> log;
    // pos is the first input byte not yet handed out, segEnd the bound the current piece may not
    // cross, and streamStart where the current stream began.
    size_t pos = 0, segEnd = 0, streamStart = 0;
    bool endFlag = false, needS = true, needD = true;
    // Ends a case in which neither build ever finishes; for 1000 bytes the limit is 24000 calls.
    // Reaching it is counted and noted but is not a difference.
    const uint64_t cap = 4 * uint64_t(n) + 20000;
    std::string why;
    auto report = [&](uint64_t call, const std::string& what) {
        std::printf("DIFFERENCE: series %llu case %llu call %llu: %s\n", (unsigned long long)series,
                    (unsigned long long)caseNo, (unsigned long long)call, what.c_str());
        const std::string base =
            "lockstep-" + std::to_string(series) + "-" + std::to_string(caseNo);
        std::ofstream(base + ".bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(in.data()), n);
        std::ofstream txt(base + ".txt");
        txt << "series " << series << " case " << caseNo
            << " (rerun: lockstep_compress OLD.so NEW.so " << series << " 1 " << maxSize << " "
            << caseNo << ")\n"
            << p.Describe(n) << "difference at call " << call << ": " << what
            << "\ncalls (src offset/count: new source piece or kept; dst count: "
               "new piece or kept; flags; level; status of old):\n";
        for (size_t i = 0; i < log.size(); ++i)
            txt << i << ": src " << log[i].srcOffset << "+" << log[i].srcCount
                << (log[i].newSrc ? " new" : " kept") << "  dst " << log[i].dstCount
                << (log[i].newDst ? " new" : " kept") << "  flags 0x" << std::hex << log[i].flags
                << std::dec << "  level " << log[i].level << "  status " << log[i].status << "\n";
        std::printf("wrote %s.bin and %s.txt\n", base.c_str(), base.c_str());
        // Needed for the crash path, which leaves through _exit right after this. The text file is
        // complete by then, because txt closes when the lambda returns.
        std::fflush(stdout);
    };
    uint64_t callNo = 0;
    // The closure outlives the loop's own counter, so it reads the copy in callNo.
    gOnCrash = [&](const std::string& what) { report(callNo, what); };
    for (uint64_t call = 0;; ++call) {
        callNo = call;
        if (call >= cap) {
            ++t.capped;
            std::printf("note: series %llu case %llu hit the call cap\n",
                        (unsigned long long)series, (unsigned long long)caseNo);
            break;
        }
        if (needS) {
            segEnd = n;
            for (size_t b : p.bounds)
                if (b > pos) {
                    segEnd = b;
                    break;
                }
            // With bounds 20000 and 40000 and 16384-byte steps, the pieces are 16384 and 3616 for
            // each stream, and the second of each pair carries the end flag.
            const size_t len = std::min(srcStep(), segEnd - pos);
            A.s = B.s = in.data() + pos;
            A.sc = B.sc = static_cast<uint32_t>(len);
            pos += len;
            // Stays set until the next source piece, so every further call that drains the same
            // last piece repeats CF_END_OF_INPUT.
            endFlag = pos == segEnd;
        }
        if (needD) {
            const size_t d = dstStep();
            A.NewDestination(d);
            B.NewDestination(d);
        }
        // The change can fall in the middle of a stream or of a source piece; both sides get the
        // same new value.
        if (p.changeRate && r.Below(p.changeRate) == 0) {
            if (r.Chance(50))
                level = PickLevel(r);
            else
                mode = PickMode(r);
        }
        const uint32_t flags = (mode << CF_MODE_SHIFT) | (endFlag ? CF_END_OF_INPUT : 0) |
                               (p.keep ? CF_KEEP_HISTORY : 0) | (p.stop ? CF_STOP_WHEN_FULL : 0);
        // Logged before the call so that a crash report includes the call that crashed; its status
        // then still reads 0.
        log.push_back(
            {static_cast<size_t>(A.s - in.data()), A.sc, A.dc, needS, needD, flags, level, 0});
        CodecStatus st;
        why = CallBoth(flags, level, &st, &t.outBytes);
        log.back().status = st;
        ++t.calls;
        ++t.status[st & 7];
        if (!why.empty()) return report(call, why), false;
        // Both builds returned 0, so they agree; the case ends here without counting as a failure.
        if (st == 0) {
            ++t.refused;
            break;
        }
        // A piece is replaced only when the status says it is used up; otherwise the next call
        // goes on with the pointers and counts as the codec left them.
        needS = st & CS_SOURCE_EMPTY;
        needD = st & (CS_DESTINATION_FULL | CS_STREAM_END);
        if (st & CS_STREAM_END) {
            ++t.streams;
            // A stream can end before its source piece is used up, so the next one starts where
            // the codec stopped reading and not at pos.
            const size_t at = static_cast<size_t>(A.s - in.data());
            if (at >= n) break;
            if (at == streamStart && p.stop) {  // a stream that encodes nothing; both alike
                std::printf("note: series %llu case %llu: stream at %zu made no progress\n",
                            (unsigned long long)series, (unsigned long long)caseNo, at);
                break;
            }
            // Moving pos back offers the unread bytes again. Both pieces are renewed even if the
            // status did not report the source as empty.
            pos = streamStart = at;
            needS = needD = true;
        }
    }
    // Cases cut short by a refusal, the call cap or a stream without progress are counted here
    // too, with their full input size.
    ++t.cases;
    t.inBytes += n;
    return true;
}

// Streaming generator for --big: produces the input piece by piece, keeping a short tail.
int RunBig(uint64_t series, uint64_t mib, int fixedLevel, int fixedMode) {
    Rng r{series * 0x9E3779B97F4A7C15ull + 17};
    // data holds generated bytes, of which the first consumed have been handed out; piece is the
    // fixed buffer the codecs read from.
    std::vector<uint8_t> data, piece(16384);
    size_t consumed = 0;
    const uint64_t total = mib << 20;
    uint64_t given = 0, outBytes = 0, calls = 0;
    static const uint32_t levels[] = {0, 1, 2, 7, 9, 255};
    A.c.init(A.c.h);
    B.c.init(B.c.h);
    bool needS = true, needD = true, endFlag = false;
    uint32_t level = 0, mode = 0;
    const auto t0 = std::chrono::steady_clock::now();
    uint64_t nextReport = 4 << 20;
    gOnCrash = [&](const std::string& why) {
        std::printf(
            "DIFFERENCE: --big series %llu call %llu, input byte %llu given, level %u mode %u: "
            "%s\n",
            (unsigned long long)series, (unsigned long long)calls, (unsigned long long)given, level,
            mode, why.c_str());
        std::fflush(stdout);
    };
    for (;; ++calls) {
        if (needS) {
            const size_t len = static_cast<size_t>(std::min<uint64_t>(16384, total - given));
            while (data.size() - consumed < len) Chunk(r, data, 65536, -1);
            std::memcpy(piece.data(), data.data() + consumed, len);
            consumed += len;
            if (consumed > (1u << 20)) {
                // Once more than 1 MiB has been handed out, all but its last 8192 bytes are
                // dropped. Back-copies in Chunk reach at most 4096 bytes, so the tail keeps every
                // distance available while memory stays bounded.
                data.erase(data.begin(), data.begin() + (consumed - 8192));
                consumed = 8192;
            }
            A.s = B.s = piece.data();
            A.sc = B.sc = static_cast<uint32_t>(len);
            // Computed before given advances, so it is the MiB in which this piece starts. The
            // level changes every MiB and the mode every 6, so all 24 pairs take 24 MiB; MiB 8,
            // for example, runs level 2 in mode 1.
            const uint64_t k = given >> 20;  // cycle level/mode every MiB unless fixed
            level = fixedLevel >= 0 ? fixedLevel : levels[k % 6];
            mode = fixedMode >= 0 ? fixedMode : (k / 6) % 4;
            given += len;
            endFlag = given == total;
        }
        if (needD) {
            A.NewDestination(20480);
            B.NewDestination(20480);
        }
        const uint32_t flags =
            (mode << CF_MODE_SHIFT) | CF_KEEP_HISTORY | (endFlag ? CF_END_OF_INPUT : 0);
        CodecStatus st;
        const std::string why = CallBoth(flags, level, &st, &outBytes);
        if (!why.empty()) return gOnCrash(why), 1;
        if (st == 0) {
            std::printf("both refused at call %llu\n", (unsigned long long)calls);
            break;
        }
        needS = st & CS_SOURCE_EMPTY;
        needD = st & (CS_DESTINATION_FULL | CS_STREAM_END);
        if (st & CS_STREAM_END) break;
        if (given >= nextReport) {
            std::printf(
                "  %llu MiB, %.1f s\n", (unsigned long long)(given >> 20),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            std::fflush(stdout);
            nextReport += 4 << 20;
        }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("big: identical, %llu bytes in, %llu bytes out, %llu calls, %.1f s\n",
                (unsigned long long)given, (unsigned long long)outBytes, (unsigned long long)calls,
                s);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit codes: 0 when no difference was found, 1 for a difference or a crash inside a codec, 2
    // for wrong usage or a library that cannot be loaded.
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: lockstep_compress OLD.so NEW.so SERIES COUNT [MAXSIZE [FIRSTCASE]]\n"
                     "       lockstep_compress OLD.so NEW.so --big SERIES MIB [LEVEL [MODE]]\n");
        return 2;
    }
    A.c = Load(argv[1]);
    B.c = Load(argv[2]);
    // Drops the two library paths, so from here argv[1] is the first argument after them and argc
    // counts accordingly.
    argc -= 2;
    argv += 2;
    // Must come before any case runs, because Chunk indexes samples without checking that there
    // are any.
    LoadSamples();
    CatchCrashes();
    // A level or mode of -1 makes RunBig cycle through its own values.
    if (argc >= 4 && std::strcmp(argv[1], "--big") == 0)
        return RunBig(std::strtoull(argv[2], nullptr, 0), std::strtoull(argv[3], nullptr, 0),
                      argc > 4 ? std::atoi(argv[4]) : -1, argc > 5 ? std::atoi(argv[5]) : -1);
    // Base 0 accepts hexadecimal with 0x, and also reads a number with a leading 0 as octal.
    const uint64_t series = std::strtoull(argv[1], nullptr, 0),
                   count = std::strtoull(argv[2], nullptr, 0);
    const size_t maxSize = argc > 3 ? std::strtoull(argv[3], nullptr, 0) : 300000;
    const uint64_t first = argc > 4 ? std::strtoull(argv[4], nullptr, 0) : 0;
    Totals t;
    const auto t0 = std::chrono::steady_clock::now();
    // Stops at the first difference, as RunCase has already printed it and written its files.
    for (uint64_t c = first; c < first + count; ++c)
        if (!RunCase(series, c, maxSize, t)) return 1;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf(
        "ok: %llu cases, %llu bytes compressed (%llu out), %llu calls, %llu streams, "
        "%llu refused, %llu capped, %.1f s (%.0f cases/s)\n",
        (unsigned long long)t.cases, (unsigned long long)t.inBytes, (unsigned long long)t.outBytes,
        (unsigned long long)t.calls, (unsigned long long)t.streams, (unsigned long long)t.refused,
        (unsigned long long)t.capped, s, t.cases / s);
    std::printf("statuses: 1:%llu 2:%llu 5:%llu 6:%llu other:%llu\n",
                (unsigned long long)t.status[1], (unsigned long long)t.status[2],
                (unsigned long long)t.status[5], (unsigned long long)t.status[6],
                (unsigned long long)(t.status[0] + t.status[3] + t.status[4] + t.status[7]));
    return 0;
}
