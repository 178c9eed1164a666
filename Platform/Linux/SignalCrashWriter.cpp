/*
 * Turns a fatal signal into a report of two JSON lines: a header, then the exception, frames and
 * images. arm prepares the folder, version and stack and installs onCrash last; onCrash lets one
 * caller through to writeReport, which trims the backtrace, matches it to mapped files, opens the
 * report file and formats everything through the put functions. They all share one static state
 * without a lock, so the crashing flag is what keeps it to one writer. Nothing on the crash path
 * may allocate or use stdio, since the interrupted code may hold the heap's lock.
 */
#include "Platform/Linux/SignalCrashWriter.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

namespace {
// signalName and indicator need a case for each signal listed here; without one the report says
// "SIG?" and "Crashed".
constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int maxFrames = 64;
constexpr int maxImages = 64;
// Longer paths are cut to this many bytes, and two paths that agree over all of them count as one
// image.
constexpr int maxPath = 400;

// Everything the handler touches, prepared before any crash.
struct CrashState {
    // Owned descriptor of the report folder, -1 until arm has opened one.
    int folder = -1;
    char version[128] = {};
    void* frames[maxFrames] = {};
    char images[maxImages][maxPath + 1] = {};
    // Indexed by frame like frameImage, and meaningful only where frameImage holds an index rather
    // than -1.
    unsigned long imageOffset[maxFrames] = {};
    int frameImage[maxFrames] = {};
    char out[96 * 1024] = {};
    // Bytes of out filled so far. The put functions only add to it; writeReport moves it back to
    // begin the file name, the fallback name and the report.
    size_t used = 0;
    // Gathers one line of the maps file while readBuffer holds the raw chunk, because a line may
    // straddle two reads.
    char line[4096] = {};
    char readBuffer[4096] = {};
};
CrashState state;
// Set by the first crash and never cleared, so state isn't reused by a later one.
std::atomic<bool> crashing{false};
// After a stack overflow the thread has no room left to run a handler, hence a separate stack. The
// big buffers live in state so that they don't use up this space.
alignas(16) char alternateStack[64 * 1024];

// --- formatting into state.out, never past its end ---

void put(const char* s, size_t n)
{
    // Text that doesn't fit is cut: with 3 bytes left, a text of 10 adds its first 3 and later
    // calls add nothing.
    const size_t room = sizeof(state.out) - state.used;
    if (n > room) n = room;
    std::memcpy(state.out + state.used, s, n);
    state.used += n;
}

void put(const char* s)
{
    put(s, std::strlen(s));
}

void putUnsigned(unsigned long long v, int base = 10, int width = 0)
{
    char digits[32];
    int n = 0;
    // Digits come out lowest first and are reversed below. The loop runs once even for zero, which
    // gives "0"; padding follows, so 7 with width 2 is held as '7', '0' and written "07".
    do {
        digits[n++] = "0123456789abcdef"[v % unsigned(base)];
        v /= unsigned(base);
    } while (v && n < 32);
    while (n < width && n < 32)
        digits[n++] = '0';
    char text[32];
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    put(text, size_t(n));
}

// A JSON string; bytes outside ASCII become '?' so the reader always finds valid UTF-8.
void putString(const char* s)
{
    put("\"");
    for (; *s; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c == '"' || c == '\\') {
            const char escaped[2] = {'\\', char(c)};
            put(escaped, 2);
        } else if (c < 0x20) {
            put("\\u00");
            putUnsigned(c, 16, 2);
        } else if (c >= 0x80) {
            put("?");
        } else {
            put(reinterpret_cast<const char*>(&c), 1);
        }
    }
    put("\"");
}

// --- what the signal was ---

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    }
    return "SIG?";
}

const char* indicator(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "Segmentation fault";
    case SIGBUS:
        return "Bus error";
    case SIGILL:
        return "Illegal instruction";
    case SIGFPE:
        return "Floating point exception";
    case SIGABRT:
        return "Aborted";
    }
    return "Crashed";
}

const char* codeName(int sig, int code)
{
    // These codes tell that a process or thread sent the signal, and can come with any signal, so
    // they are tested before the codes whose meaning depends on the signal. abort() typically
    // arrives here as SI_TKILL.
    switch (code) {
    case SI_USER:
        return "SI_USER";
    case SI_TKILL:
        return "SI_TKILL";
    case SI_QUEUE:
        return "SI_QUEUE";
    }
    switch (sig) {
    case SIGSEGV:
        return code == SEGV_MAPERR ? "SEGV_MAPERR" : code == SEGV_ACCERR ? "SEGV_ACCERR" : "SEGV";
    case SIGBUS:
        return code == BUS_ADRALN   ? "BUS_ADRALN"
               : code == BUS_ADRERR ? "BUS_ADRERR"
               : code == BUS_OBJERR ? "BUS_OBJERR"
                                    : "BUS";
    case SIGILL:
        return code == ILL_ILLOPC   ? "ILL_ILLOPC"
               : code == ILL_ILLOPN ? "ILL_ILLOPN"
               : code == ILL_PRVOPC ? "ILL_PRVOPC"
                                    : "ILL";
    case SIGFPE:
        return code == FPE_INTDIV   ? "FPE_INTDIV"
               : code == FPE_FLTDIV ? "FPE_FLTDIV"
               : code == FPE_INTOVF ? "FPE_INTOVF"
                                    : "FPE";
    }
    return "SI_KERNEL";
}

// Reads the program counter out of the registers saved when the signal arrived. On other
// processors it gives null, and writeReport then keeps the whole backtrace, handler frames
// included.
void* faultingAddress(void* context)
{
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (!uc) return nullptr;
#if defined(__x86_64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
    return nullptr;
#endif
}

// --- /proc/self/maps, read a line at a time into the static buffers ---

unsigned long parseHex(const char*& p)
{
    // Stops at the first character that isn't a lowercase hex digit and leaves p on it, so the
    // caller continues from the separator. No digits at all gives 0.
    unsigned long v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + unsigned(c - 'a' + 10);
        else
            return v;
    }
}

// "start-end perms offset dev inode   path"
void matchLine(const char* line, int frameCount, int& imageCount)
{
    const char* p = line;
    const unsigned long start = parseHex(p);
    if (*p++ != '-') return;
    const unsigned long end = parseHex(p);
    while (*p == ' ')
        ++p;
    while (*p && *p != ' ')
        ++p; // permissions
    while (*p == ' ')
        ++p;
    const unsigned long offset = parseHex(p);
    for (int field = 0; field < 2; ++field) { // device, inode
        while (*p == ' ')
            ++p;
        while (*p && *p != ' ')
            ++p;
    }
    while (*p == ' ')
        ++p;
    // Anonymous memory and entries such as [stack] or [vdso] have no file, so frames inside them
    // stay at -1 and are reported by raw address.
    if (*p != '/') return;
    const char* path = p;
    for (int f = 0; f < frameCount; ++f) {
        const auto address = reinterpret_cast<unsigned long>(state.frames[f]);
        // The end address is exclusive: it belongs to whatever is mapped next. Frames matched by
        // an earlier line are passed over.
        if (state.frameImage[f] >= 0 || address < start || address >= end) continue;
        int image = 0;
        // A library usually has several mappings, one line each; looking its path up first gives
        // them one shared entry. Once the table is full, frames in further files stay unmatched.
        while (image < imageCount && std::strncmp(state.images[image], path, maxPath) != 0)
            ++image;
        if (image == imageCount) {
            if (imageCount == maxImages) continue;
            std::strncpy(state.images[image], path, maxPath);
            state.images[image][maxPath] = '\0';
            ++imageCount;
        }
        state.frameImage[f] = image;
        // Turns the address into a position in the file, which stays the same wherever the library
        // is loaded. For a mapping "1000-3000" with offset 2000, all in hex, address 1234 gives
        // 1234 - 1000 + 2000 = 2234.
        state.imageOffset[f] = address - start + offset;
    }
}

int matchImages(int frameCount)
{
    // -1 marks a frame without an image. It has to be set before the file is opened, so that a
    // failed open still leaves frames that writeReport can print by address.
    for (int f = 0; f < frameCount; ++f)
        state.frameImage[f] = -1;
    int imageCount = 0;
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return 0;
    size_t lineLength = 0;
    for (;;) {
        const ssize_t n = ::read(maps, state.readBuffer, sizeof(state.readBuffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = state.readBuffer[i];
            if (c == '\n') {
                state.line[lineLength] = '\0';
                matchLine(state.line, frameCount, imageCount);
                lineLength = 0;
            } else if (lineLength + 1 < sizeof(state.line)) {
                // Bytes beyond the buffer are dropped until the newline, keeping one place for the
                // terminator.
                state.line[lineLength++] = c;
            }
        }
    }
    ::close(maps);
    return imageCount;
}

// --- the time, without the locale-aware and non-reentrant libc calls ---

struct Civil {
    long year;
    unsigned month, day, hour, minute, second;
};

Civil civil(time_t t)
{
    long days = long(t / 86400);
    long rest = long(t % 86400);
    // Division rounds toward zero, so times before 1970 need a step back: -1 gives day 0 and rest
    // -1, corrected to day -1 and 86399, which is 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Howard Hinnant's days-to-civil.
    days += 719468;
    // Days now count from 1 March of year 0, in eras of 400 years or 146097 days; starting years
    // in March puts the leap day last. For 1 January 1970, days is 719468: era 4, doe 135080, yoe
    // 369, doy 306, mp 10, so day 1, month 1, and year 369 + 1600, plus 1 because January and
    // February belong to the next calendar year.
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {long(yoe) + era * 400 + (m <= 2),
            m,
            d,
            unsigned(rest / 3600),
            unsigned(rest % 3600 / 60),
            unsigned(rest % 60)};
}

// The file name form is 2024-01-02-030405, without colons; the timestamp form is
// 2024-01-02T03:04:05Z. Both are in UTC.
void putTime(const Civil& c, bool fileName)
{
    putUnsigned(static_cast<unsigned long long>(c.year), 10, 4);
    put("-");
    putUnsigned(c.month, 10, 2);
    put("-");
    putUnsigned(c.day, 10, 2);
    put(fileName ? "-" : "T");
    putUnsigned(c.hour, 10, 2);
    if (!fileName) put(":");
    putUnsigned(c.minute, 10, 2);
    if (!fileName) put(":");
    putUnsigned(c.second, 10, 2);
    if (!fileName) put("Z");
}

const char* baseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void writeReport(int sig, const siginfo_t* info, void* context)
{
    int frameCount = ::backtrace(state.frames, maxFrames);
    // Start at the instruction that faulted; what lies above it is this handler.
    if (void* pc = faultingAddress(context)) {
        for (int f = 0; f < frameCount; ++f) {
            if (state.frames[f] == pc) {
                // With the faulting instruction at index 3 of 10 frames, frames 3 to 9 move to the
                // front and 7 remain. The ranges may overlap, so memcpy wouldn't do.
                std::memmove(state.frames, state.frames + f, sizeof(void*) * size_t(frameCount - f));
                frameCount -= f;
                break;
            }
        }
    }
    // Must follow the trimming, because the image and offset of a frame are stored under its final
    // index.
    const int imageCount = matchImages(frameCount);

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const Civil when = civil(now.tv_sec);

    // The file name first, in the same buffer, then the report after it.
    state.used = 0;
    put("Kettlewing-");
    putTime(when, true);
    const size_t stem = state.used;
    put(".ips");
    // put copies no terminator, and openat needs one after the name.
    put("\0", 1);
    int fd = ::openat(state.folder, state.out, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Another report already has this second's name. Going back to the stem overwrites ".ips" with
    // the process id, as in "-4242.ips". Any other failure, or a second clash, ends without a
    // report.
    if (fd < 0 && errno == EEXIST) {
        state.used = stem;
        put("-");
        putUnsigned(static_cast<unsigned long long>(::getpid()));
        put(".ips");
        put("\0", 1);
        fd = ::openat(state.folder, state.out, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0) return;

    state.used = 0;
    put("{\"app_name\":\"Kettlewing\",\"app_version\":");
    putString(state.version);
    put(",\"pid\":");
    putUnsigned(static_cast<unsigned long long>(::getpid()));
    put(",\"timestamp\":\"");
    putTime(when, false);
    put("\"}\n{\"exception\":{\"type\":");
    putString(codeName(sig, info ? info->si_code : SI_KERNEL));
    put(",\"signal\":");
    putString(signalName(sig));
    // si_addr holds a fault address only when the kernel raised the signal, which positive codes
    // mark; for one sent by a process those bytes mean something else.
    if (info && (sig == SIGSEGV || sig == SIGBUS) && info->si_code > 0) {
        put(",\"message\":\"at 0x");
        putUnsigned(reinterpret_cast<unsigned long>(info->si_addr), 16);
        put("\"");
    }
    put("},\"termination\":{\"indicator\":");
    putString(indicator(sig));
    put("},\"faultingThread\":0,\"threads\":[{\"triggered\":true,\"frames\":[");
    for (int f = 0; f < frameCount; ++f) {
        put(f ? ",{" : "{");
        // imageIndex counts into usedImages, which is written below in the order of state.images.
        // The offset appears in decimal as imageOffset and in hex as the symbol.
        if (state.frameImage[f] >= 0) {
            put("\"imageIndex\":");
            putUnsigned(unsigned(state.frameImage[f]));
            put(",\"imageOffset\":");
            putUnsigned(state.imageOffset[f]);
            put(",\"symbol\":\"0x");
            putUnsigned(state.imageOffset[f], 16);
        } else {
            put("\"symbol\":\"0x");
            putUnsigned(reinterpret_cast<unsigned long>(state.frames[f]), 16);
        }
        put("\"}");
    }
    put("]}],\"usedImages\":[");
    for (int i = 0; i < imageCount; ++i) {
        put(i ? ",{\"name\":" : "{\"name\":");
        putString(baseName(state.images[i]));
        put(",\"path\":");
        putString(state.images[i]);
        put("}");
    }
    put("]}\n");

    size_t written = 0;
    // write may take only part of the data, or be interrupted before taking any, so it goes on
    // from what was written. Another error leaves a shortened file.
    while (written < state.used) {
        const ssize_t n = ::write(fd, state.out + written, state.used - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    ::close(fd);
}

void onCrash(int sig, siginfo_t* info, void* context)
{
    // A second fault (in here, or in another thread at once) just ends the process.
    if (!crashing.exchange(true)) writeReport(sig, info, context);
    // The default action has to be back before raise, or the pending signal would enter this
    // handler again instead of ending the process.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(sig, &standard, nullptr);
    // Delivered with the default action once this handler returns (the signal is blocked in
    // here); a fault at an instruction would also recur on return.
    ::raise(sig);
}
} // namespace

bool SignalCrashWriter::arm(const std::filesystem::path& folder, const QByteArray& appVersion)
{
    std::filesystem::path made;
    // Creates the folder level by level, private to the user. A level that exists is accepted as
    // it is; if the last one turns out to be a file, O_DIRECTORY makes the open below fail.
    for (const auto& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // The new descriptor is in place before the old one is closed, so handlers armed earlier don't
    // find a closed folder in between.
    const int old = state.folder;
    state.folder = fd;
    if (old >= 0) ::close(old);
    // Versions longer than 127 bytes are cut to leave room for the terminator.
    const size_t n = std::min(size_t(appVersion.size()), sizeof(state.version) - 1);
    std::memcpy(state.version, appVersion.constData(), n);
    state.version[n] = '\0';

    // backtrace loads its unwinder on first use, which allocates: do it now, not at the crash.
    void* warmUp[2];
    ::backtrace(warmUp, 2);

    stack_t stack{};
    // sigaltstack applies to the calling thread only, while the handlers installed below serve the
    // whole process.
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof(alternateStack);
    if (::sigaltstack(&stack, nullptr) != 0) return false;
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    // SA_SIGINFO passes the code, address and registers that the report needs; SA_ONSTACK selects
    // the alternate stack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Comes last, so that a signal caught from here on finds the folder, version and unwinder
    // ready. A false return may leave some handlers installed.
    for (const int sig : handledSignals) {
        if (::sigaction(sig, &action, nullptr) != 0) return false;
    }
    return true;
}
