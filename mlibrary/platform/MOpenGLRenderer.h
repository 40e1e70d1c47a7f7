#pragma once

// Which kind of renderer the display's OpenGL has, asked in a short-lived process of its own:
// the probe, a small program installed beside the program's executable ("kestowe-opengl-renderer"),
// which loads the OpenGL library and its driver, answers one line on its standard output and
// ends. The driver (with Mesa's software renderer: LLVM, its worker threads and caches) thus
// never enters the program, whichever drawer it then chooses. The program starts the probe as
// its window system starts and takes the answer when it first shows a window, so that the probe
// runs while the program builds its window. The answer is outside data: it is read to a
// bounded size and parsed whole, and a probe that does not answer in time is ended. The probe runs
// in a process group of its own, which is ended with it: nothing it starts outlives the question.

#include <chrono>
#include <string>
#include <string_view>

/** The display's OpenGL renderer as the probe reports it. GUI thread only. */
class MOpenGLRenderer
{
public:
    MOpenGLRenderer() = delete;

    /** What is known of the renderer. */
    enum class Kind
    {
        /** A graphics processor draws. */
        Accelerated,
        /** The processor draws (Mesa's llvmpipe, softpipe or swrast). */
        Software,
        /** The probe gave no answer: none could be started, it failed, was late or said something else. */
        Unknown,
    };

    /** The probe's file name, beside the program's executable. */
    static constexpr char ProbeName[] = "kestowe-opengl-renderer";

    /** The longest answer the probe may give, its line feed included. */
    static constexpr size_t LongestAnswer = 256;

    /** Where the probe is and how long it may take. */
    struct Options
    {
        /** The probe's absolute path; empty: none (the answer is Unknown). */
        std::string Program;
        /** From the probe's start to its answer and its end. */
        std::chrono::milliseconds Timeout{2000};
    };

    /** The options of this process: the probe beside the running executable, 2 s. */
    static Options GetDefaultOptions();

    /**
     * Replaces the options (tests run the probe from the build tree or probes of their own) and
     * forgets the answer, ending a probe that runs (Stop).
     */
    static void SetOptions(Options options);

    /**
     * Starts the probe with an argument vector of its path alone, in a process group of its own,
     * its standard output a pipe of ours, its standard input and error stream /dev/null, no other
     * descriptor of the process and the process's environment (the display it names). Nothing
     * when the answer is known already or a probe runs; a probe that cannot be started leaves the
     * answer Unknown.
     */
    static void Start();

    /**
     * The answer, asked once per process: starts the probe when none runs, then reads its answer
     * until its line is whole (a process the probe started may hold the pipe open beyond that)
     * and waits for the probe's end, at most until the timeout counted from its start; then the
     * probe's process group is killed and the probe reaped. A probe that is late, or answers more
     * than its line or than LongestAnswer, gives Unknown at once; so does one that ends with
     * another exit code than 0 or answers anything ParseAnswer does not take.
     */
    static Kind Get();

    /** True while a probe runs whose answer has not been taken: Get would wait for it. */
    static bool IsAsking() noexcept;

    /** Kills the process group of a probe that still runs and reaps the probe; the answer, when known, stays. */
    static void Stop() noexcept;

    /**
     * The kind that the probe's whole output says, Unknown for anything but one of these lines:
     * "accelerated 1\n" or "accelerated 0\n" (GLX_MESA_query_renderer's accelerated flag), or
     * "renderer NAME\n" (GL_RENDERER, where the display does not offer the flag) with a NAME of
     * 1 to 200 printable ASCII characters, software when IsSoftwareRendererName says so.
     */
    static Kind ParseAnswer(std::string_view output) noexcept;

    /** True when the renderer's name is one of Mesa's software renderers' (any case). */
    static bool IsSoftwareRendererName(std::string_view name) noexcept;
};
