#pragma once

// Formulas typed by the user, parsed once into a tree and evaluated many times with different
// values of named variables.

#include "kernel/MList.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"

#include <cstdint>
#include <memory>

/**
 * The formula language: decimal numbers (an exponent needs its sign: 1e+5), the constants pi, e,
 * ln2 and sqrt2, named variables, parentheses, the prefix operators - and !, binary operators,
 * the conditional c?a:b and 37 functions written name(arguments). Names match without regard to
 * letter case; a name or symbol that matches nothing is the constant 0. Precedences (smaller binds
 * tighter): prefix - and ! 0, functions 10, ^ and % 20, * and / 30, + and - 40, comparisons 50,
 * && || ^^ 60, ? and : 100; equal precedences group from the left (8-2-1 is 5, 2^3^2 is 64).
 * Comparisons and logic give 1 or 0 and treat magnitudes below 1e-10 as zero. Blanks are removed
 * before parsing.
 *
 * Parse throws MException (empty title, code 0) on every syntax error, also when parentheses nest
 * deeper than MaxNestingDepth or the tree would be deeper than MaxTreeDepth ("Expression '{0}'
 * could not be completely parsed."), so no input makes it recurse without bound. Evaluation never
 * throws: undefined arithmetic gives infinities or NaNs. Trees are immutable and may be evaluated
 * from several threads with separate Parameters ("rand" then shares the global generator).
 */
template <class T>
class MExpressionT
{
public:
    /** The deepest nesting of parentheses and function arguments Parse accepts. */
    static constexpr int MaxNestingDepth = 100;
    /** The deepest tree Parse builds (a constant or variable has depth 1). */
    static constexpr int MaxTreeDepth = 1000;

    //==============================================================================
    /** One variable: its own value, or the caller's number it reads instead. */
    struct Slot
    {
        T Value = 0;
        /** The number the variable reads; null reads Value. Not owned. */
        const T* Pointer = nullptr;
        uint8_t Unused = 0;

        T Get() const noexcept { return Pointer != nullptr ? *Pointer : Value; }
    };

    /** The variables: slot i is named Names[i]. The caller fills both; the evaluator only reads them. */
    class Parameters
    {
    public:
        MListT<Slot, MItemType::Plain, 1, 16> Values;
        MStringList Names;

        /** Adds a variable reading its own value (or `variable`, which must outlive the evaluations); returns its index. */
        int AddVariable(const MStringT<60>& name, const T* variable = nullptr);

        /** Sets the own value of variable `index`. */
        void SetValue(int index, T value) noexcept { Values[index].Value = value; }
    };

    //==============================================================================
    /** A node of the tree; the root owns the whole tree. */
    class Item
    {
    public:
        Item() noexcept = default;
        Item(const Item&) = delete;
        Item& operator=(const Item&) = delete;
        virtual ~Item() = default;

        /**
         * The value of the subtree with the current variable values. `parameters` are the ones
         * the tree was parsed with (or hold at least as many variables).
         */
        virtual T Get(Parameters& parameters) const = 0;

        /** The depth of the subtree (1 for a leaf). */
        int32_t GetDepth() const noexcept { return Depth; }

    protected:
        int32_t Depth = 1;
    };

    /** A number. */
    class Constant : public Item
    {
    public:
        explicit Constant(T value) noexcept : Value(value) {}
        T Get(Parameters&) const override { return Value; }
        T GetValue() const noexcept { return Value; }

    private:
        T Value;
    };

    /** A variable, by its slot index. */
    class Variable : public Item
    {
    public:
        explicit Variable(int32_t index) noexcept : Index(index) {}
        T Get(Parameters& parameters) const override { return parameters.Values.Items[Index].Get(); }
        int32_t GetIndex() const noexcept { return Index; }

    private:
        int32_t Index;
    };

    /** One row of the operator table. */
    struct OperatorDescriptor
    {
        /** 0 (the "?" separator, which makes no node) to 3. */
        int32_t Arity;
        /** Smaller binds tighter. */
        int32_t Precedence;
        /** 1 for names written as name(arguments). */
        int64_t FunctionFlag;
        const char* Token;
        T (*Function1)(const T&);
        T (*Function2)(const T&, const T&);
        T (*Function3)(const T&, const T&, const T&);
    };

    /**
     * A node applying a row of the operator table to its operands, which are evaluated first to
     * last (both branches of a conditional included).
     */
    class Operator : public Item
    {
    public:
        const OperatorDescriptor& GetDescriptor() const noexcept { return *Descriptor; }

        /**
         * The node of a row over the row's arity of operands (in written order), which it takes
         * over; a variable or constant operand may be folded into a node of its own kind.
         */
        static std::unique_ptr<Operator> Create(const OperatorDescriptor& descriptor, std::unique_ptr<Item>* operands);

    protected:
        explicit Operator(const OperatorDescriptor& descriptor) noexcept : Descriptor(&descriptor) {}

        const OperatorDescriptor* Descriptor;
    };

    class UnaryOperator : public Operator
    {
    public:
        UnaryOperator(const OperatorDescriptor& descriptor, std::unique_ptr<Item> first);
        T Get(Parameters& parameters) const override;

    private:
        std::unique_ptr<Item> First;
    };

    class BinaryOperator : public Operator
    {
    public:
        BinaryOperator(const OperatorDescriptor& descriptor, std::unique_ptr<Item> first, std::unique_ptr<Item> second);
        T Get(Parameters& parameters) const override;

    private:
        std::unique_ptr<Item> First;
        std::unique_ptr<Item> Second;
    };

    class TernaryOperator : public Operator
    {
    public:
        TernaryOperator(const OperatorDescriptor& descriptor, std::unique_ptr<Item> first, std::unique_ptr<Item> second,
                        std::unique_ptr<Item> third);
        T Get(Parameters& parameters) const override;

    private:
        std::unique_ptr<Item> First;
        std::unique_ptr<Item> Second;
        std::unique_ptr<Item> Third;
    };

    /** The 56 rows, looked up in this order. */
    static const OperatorDescriptor OperatorDescriptors[56];

    //==============================================================================
    /** The tree of a whole formula; the caller owns it. Throws MException on a syntax error (never returns null). */
    static std::unique_ptr<Item> Parse(MStringT<60> text, Parameters& parameters);

    //==============================================================================
    // The functions of the table (a, b, c are the operands in written order; ε = 1e-10)

    static T OpInv(const T& a);
    static T OpNOT(const T& a);
    static T OpAdd(const T& a, const T& b);
    static T OpSub(const T& a, const T& b);
    static T OpMul(const T& a, const T& b);
    /** a / b, a divisor between −ε and ε replaced by ±ε (0 counts as +ε). */
    static T OpDiv(const T& a, const T& b);
    /** pow(a, b); 0 for a negative a and a b that is not whole. */
    static T OpExp(const T& a, const T& b);
    /** fmod(a, max(b, ε)). */
    static T OpMod(const T& a, const T& b);
    static T OpMax(const T& a, const T& b);
    static T OpMin(const T& a, const T& b);
    static T OpLimit(const T& a, const T& b, const T& c);
    static T OpTo01(const T& a, const T& b, const T& c);
    static T OpFrom01(const T& a, const T& b, const T& c);
    static T OpTom11(const T& a, const T& b, const T& c);
    static T OpFromm11(const T& a, const T& b, const T& c);
    static T OpSqrt(const T& a);
    static T OpSqr(const T& a);
    static T OpAbs(const T& a);
    static T OpExp(const T& a);
    static T OpSin(const T& a);
    static T OpCos(const T& a);
    static T OpTan(const T& a);
    static T OpSinh(const T& a);
    static T OpCosh(const T& a);
    static T OpTanh(const T& a);
    static T OpInvert(const T& a);
    static T OpASin(const T& a);
    static T OpACos(const T& a);
    static T OpATan(const T& a);
    static T OpLn(const T& a);
    static T OpLog10(const T& a);
    static T OpLog(const T& a, const T& b);
    static T OpSgn(const T& a);
    static T OpFloor(const T& a);
    static T OpCeil(const T& a);
    static T OpRound(const T& a);
    /** a × r, r from the global generator in [0, 1). */
    static T OpRand(const T& a);
    static T OpF01(const T& a);
    static T OpFFrom01(const T& a);
    static T OpFFrom01limit(const T& a);
    static T OpF01range(const T& a, const T& b, const T& c);
    static T OpFFrom01range(const T& a, const T& b, const T& c);
    static T OpFFrom01rangelimit(const T& a, const T& b, const T& c);
    static T OpToDB(const T& a);
    static T OpFromDB(const T& a);
    static T OpE(const T& a, const T& b);
    static T OpNE(const T& a, const T& b);
    static T OpL(const T& a, const T& b);
    static T OpLE(const T& a, const T& b);
    static T OpG(const T& a, const T& b);
    static T OpGE(const T& a, const T& b);
    static T OpAND(const T& a, const T& b);
    static T OpOR(const T& a, const T& b);
    static T OpXOR(const T& a, const T& b);
    static T OpIf(const T& a, const T& b, const T& c);

private:
    class Parser;
};

extern template class MExpressionT<double>;
