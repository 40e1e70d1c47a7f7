#pragma once

//==============================================================================
// Per-operation dispatch of vectorised kernels.
//
// Every such operation (the array kernels of the vector library, the stream scrambler, the
// pixel mixing kernels, the oscillator kernels) has three builds with one signature: `_Default`
// (the program's baseline instructions), `_AVX2` (AVX2 and fused multiply-add) and `_AVX512`,
// chosen when the processor also has AVX-512 state: for most operations a second name of the
// `_AVX2` build (those gain nothing from wider registers). Callers never name a build: they call
// `<Operation>Ptr(...)`. The pointer starts at `<Operation>_Dispatch`, whose first call reads
// the instruction-set level, stores the build for it (9: `_AVX512`, 8: `_AVX2`, below:
// `_Default`) and forwards the call; later calls reach the build directly.
//
// Level 9 promises the AVX-512 register state only, not its instructions. A few compute-bound
// operations have a 16-lane `_AVX512` build of their own (MDISPATCH_DECLARE_WIDE_OPERATIONS):
// their dispatchers take it at level 9 only when the processor also has the AVX-512
// foundation, byte-and-word, doubleword-and-quadword and vector-length instructions
// (`MVectorDispatch::HasWideInstructions`), and the `_AVX2` build otherwise.
//
// Adding operations (vector/MArrayArithmetic.* is a complete example):
//  1. `M<Family>.h`: a table macro listing each operation as
//         X(Result, Name, (Type parameter, ...), (parameter, ...))
//     followed by `MDISPATCH_DECLARE_OPERATIONS(TABLE)`, which declares the builds, the
//     dispatcher and the pointer `NamePtr` of every row.
//  2. `M<Family>.cpp` (baseline options): `MDISPATCH_DEFINE_OPERATIONS(TABLE)` defines the
//     pointers and dispatchers, and the default build of the kernels follows.
//  3. `M<Family>_avx2.cpp` defines MDISPATCH_BUILD_AVX2 and compiles the same kernel source
//     again; the kernel source names each build `MDISPATCH_VARIANT(Name)`
//     (kernel/MDispatchVariant.h). `kestowe_isa_variants(<target>)`
//     (cmake/KestoweIsaVariants.cmake) gives files with this suffix, and only them, the options
//     -mavx2 -mfma.
//  4. Everything the 8-lane file compiles lives in an anonymous namespace except the suffixed
//     builds themselves, and they call no shared inline or template code (no std::
//     algorithms, no <cmath> wrappers; builtins and intrinsics only): such code is one weak
//     symbol for all builds, and the linker could hand the AVX-compiled copy to the default
//     build. tests/vector/check_isa.sh checks a library for exactly this.
//  5. Tests run each build directly, and check with `MKernelPointerT::ResetForTesting` and
//     `MVectorDispatch::ForceLevelForTesting` that the first call leaves each pointer on the
//     build of the forced level (tests/vector/MVectorTestSupport.h, CheckDispatch).
//==============================================================================

struct MCpuFeatures;

/**
 * The global pointer of one operation, `Signature` being its function type. Constant-
 * initialised to the operation's dispatcher; loads and stores are relaxed atomic, so threads
 * racing through a first call each store the same choice without a data race. Calling it
 * forwards to the current target.
 */
template <class Signature>
class MKernelPointerT;

template <class Result, class... Parameters>
class MKernelPointerT<Result(Parameters...)>
{
public:
    using Signature = Result(Parameters...);
    using Function = Signature*;

    constexpr explicit MKernelPointerT(Function dispatcher) noexcept
        : Current(dispatcher), Dispatcher(dispatcher)
    {
    }
    MKernelPointerT(const MKernelPointerT&) = delete;
    MKernelPointerT& operator=(const MKernelPointerT&) = delete;

    // Always inlined, and built on compiler builtins rather than std::atomic: the pointers are
    // called from kernels compiled with AVX options, which must not emit a shared out-of-line
    // copy of anything.

    /** Calls the current target (the dispatcher before the first call, then the variant). */
    [[gnu::always_inline]] Result operator()(Parameters... arguments) const
    {
        return Load()(arguments...);
    }

    /** The current target. */
    [[gnu::always_inline]] Function Load() const noexcept
    {
        return __atomic_load_n(&Current, __ATOMIC_RELAXED);
    }

    /** Replaces the target; the dispatcher's one store. */
    [[gnu::always_inline]] void Store(Function function) noexcept
    {
        __atomic_store_n(&Current, function, __ATOMIC_RELAXED);
    }

    /** The dispatcher the pointer started at. */
    [[gnu::always_inline]] Function GetDispatcher() const noexcept { return Dispatcher; }

    /** Test only: puts the pointer back on its dispatcher, as at load time. */
    void ResetForTesting() noexcept { Store(Dispatcher); }

private:
    Function Current;
    const Function Dispatcher;
};

/** The three builds of every operation. */
enum class MVectorVariant
{
    Default,
    AVX2,
    AVX512
};

namespace MVectorDispatch
{
/** The variant for an instruction-set level: 9 and above AVX-512, 8 AVX2, below Default. */
constexpr MVectorVariant VariantForLevel(int level) noexcept
{
    return level > 8 ? MVectorVariant::AVX512
                     : level == 8 ? MVectorVariant::AVX2 : MVectorVariant::Default;
}

/**
 * The level the dispatchers choose by: `MSystemInformationBase::GetInstructionSet()`, unless
 * a test has forced one.
 */
int GetLevel() noexcept;

/**
 * Test only: makes `GetLevel` return `level` (-1 returns to the processor's level). Forcing a
 * level above the processor's selects variants it may not be able to run.
 */
void ForceLevelForTesting(int level) noexcept;

/**
 * Whether the processor runs the 16-lane `_AVX512` builds: level 9 and the AVX-512 F, DQ, BW
 * and VL instructions (`WideInstructionsIn` over its feature words; not affected by a forced
 * level). Worked out at the first call and kept.
 */
bool HasWideInstructions() noexcept;

/** The check of `HasWideInstructions` over given feature words (pure; for tests). */
bool WideInstructionsIn(const MCpuFeatures& features) noexcept;

/** The variant of the three that the dispatchers choose now. */
template <class Function>
[[gnu::always_inline]] inline Function Choose(Function defaultVariant, Function avx2Variant,
                                              Function avx512Variant) noexcept
{
    switch (VariantForLevel(GetLevel()))
    {
    case MVectorVariant::AVX512:
        return avx512Variant;
    case MVectorVariant::AVX2:
        return avx2Variant;
    default:
        return defaultVariant;
    }
}
} // namespace MVectorDispatch

//==============================================================================
// Operation tables
//==============================================================================

// The declarations every operation shares, and the dispatcher that stores `levelNine`'s choice
// for level 9.
#define MDISPATCH_DECLARE_COMMON(Result, Name, Parameters)                                        \
    Result Name##_Dispatch Parameters;                                                            \
    Result Name##_Default Parameters;                                                             \
    Result Name##_AVX2 Parameters;                                                                \
    extern MKernelPointerT<Result Parameters> Name##Ptr;

#define MDISPATCH_DEFINE_CHOOSING(Result, Name, Parameters, Arguments, levelNine)                 \
    constinit MKernelPointerT<Result Parameters> Name##Ptr{&Name##_Dispatch};                     \
    Result Name##_Dispatch Parameters                                                             \
    {                                                                                             \
        const auto chosen = MVectorDispatch::Choose(&Name##_Default, &Name##_AVX2, levelNine);    \
        Name##Ptr.Store(chosen);                                                                  \
        return chosen Arguments;                                                                  \
    }

#define MDISPATCH_DECLARE_ONE(Result, Name, Parameters, Arguments)                                \
    MDISPATCH_DECLARE_COMMON(Result, Name, Parameters)                                            \
    inline constexpr Result(&Name##_AVX512) Parameters = Name##_AVX2;

/**
 * Declares the builds, the dispatcher and the pointer of every operation of a table; the
 * AVX-512-level build `Name_AVX512` is a second name of `Name_AVX2`.
 */
#define MDISPATCH_DECLARE_OPERATIONS(TABLE) TABLE(MDISPATCH_DECLARE_ONE)

#define MDISPATCH_DEFINE_ONE(Result, Name, Parameters, Arguments)                                 \
    MDISPATCH_DEFINE_CHOOSING(Result, Name, Parameters, Arguments, &Name##_AVX512)

/**
 * Defines the pointer and the dispatcher of every operation of a table; used once, in the
 * family's default (baseline) source file.
 */
#define MDISPATCH_DEFINE_OPERATIONS(TABLE) TABLE(MDISPATCH_DEFINE_ONE)

//==============================================================================
// Operation tables with a 16-lane build
//==============================================================================

#define MDISPATCH_DECLARE_WIDE_ONE(Result, Name, Parameters, Arguments)                           \
    MDISPATCH_DECLARE_COMMON(Result, Name, Parameters)                                            \
    Result Name##_AVX512 Parameters;

/**
 * As MDISPATCH_DECLARE_OPERATIONS, for operations whose `Name_AVX512` is a build of its own
 * (compiled from a *_avx512.cpp file defining MDISPATCH_BUILD_AVX512).
 */
#define MDISPATCH_DECLARE_WIDE_OPERATIONS(TABLE) TABLE(MDISPATCH_DECLARE_WIDE_ONE)

#define MDISPATCH_DEFINE_WIDE_ONE(Result, Name, Parameters, Arguments)                            \
    MDISPATCH_DEFINE_CHOOSING(Result, Name, Parameters, Arguments,                                \
                              MVectorDispatch::HasWideInstructions() ? &Name##_AVX512 : &Name##_AVX2)

/** As MDISPATCH_DEFINE_OPERATIONS, for a table declared with MDISPATCH_DECLARE_WIDE_OPERATIONS. */
#define MDISPATCH_DEFINE_WIDE_OPERATIONS(TABLE) TABLE(MDISPATCH_DEFINE_WIDE_ONE)
