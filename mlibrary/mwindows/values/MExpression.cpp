/*
 * Turns a formula text into a tree of nodes and computes its value by walking that tree. Parse
 * cuts the whitespace and runs a Parser, which keeps operands and waiting operators on two stacks
 * and joins them into nodes by the precedences of the operator table, where a lower number binds
 * tighter. Variables enter the tree as indices into the Parameters, so one tree can be evaluated
 * again after the variables change. Each table row points to the function that does its
 * arithmetic; many of these bound their input, so that zero or negative arguments still give
 * finite results.
 */
#include "mwindows/values/MExpression.h"

#include "kernel/MException.h"
#include "kernel/MRand.h"
#include "kernel/MStringFormatter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace
{
// The one tolerance of all the functions here: the width of "equal", the threshold of "true", and
// the smallest argument that divisions and logarithms are given.
constexpr double Epsilon = 1e-10;

// Truth of a number: anything at least 1e-10 away from zero, negative numbers included. A NaN
// fails the comparison and so counts as not true.
template <class T>
bool IsTrue(T v) noexcept
{
    return std::fabs(v) >= Epsilon;
}

// The argument order matters for NaN: min(v, 1) passes it on, then max(0, NaN) keeps its first
// argument, so a NaN becomes 0. OpTo01 and OpF01range rely on this for an empty range.
template <class T>
T Clamp01(T v) noexcept
{
    return std::max(T(0), std::min(v, T(1)));
}

// Zero and negative arguments are raised to 1e-10 first, so the result never falls below about
// -23.03.
template <class T>
T LnGuarded(T v) noexcept
{
    return std::log(std::max(v, T(Epsilon)));
}

bool IsDigit(char16_t c) noexcept
{
    return c >= u'0' && c <= u'9';
}

// ASCII only: an accented letter or an underscore does not continue a name but starts a symbol
// token in ParseBlock.
bool IsLetter(char16_t c) noexcept
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Compares whole texts and ignores letter case, so "PI" and "Sin" match "pi" and "sin".
bool Matches(const MStringT<60>& token, const char* name) noexcept
{
    return CompareStrings(token, 0, MStringT<60>::FromStaticText(name), 0, INT_MAX) == 0;
}

/** ln 20 and ln 20000: the ends of the 20 Hz … 20 kHz scale. */
constexpr double LnLowestFrequency = 2.995732273553991;
constexpr double LnHighestFrequency = 9.903487552536127;
} // namespace

//==============================================================================
// Parameters and nodes

template <class T>
int MExpressionT<T>::Parameters::AddVariable(const MStringT<60>& name, const T* variable)
{
    Slot slot;
    slot.Pointer = variable;
    Values.Add(slot);
    Names.Add(name);
    return Values.Count - 1;
}

template <class T>
MExpressionT<T>::UnaryOperator::UnaryOperator(const OperatorDescriptor& descriptor, std::unique_ptr<Item> first)
    : Operator(descriptor), First(std::move(first))
{
    // Uses the member, as the parameter `first` is already moved from. The depth is what
    // MergeOperators checks against MaxTreeDepth.
    this->Depth = First->GetDepth() + 1;
}

template <class T>
T MExpressionT<T>::UnaryOperator::Get(Parameters& parameters) const
{
    return this->Descriptor->Function1(First->Get(parameters));
}

template <class T>
MExpressionT<T>::BinaryOperator::BinaryOperator(const OperatorDescriptor& descriptor, std::unique_ptr<Item> first,
                                                std::unique_ptr<Item> second)
    : Operator(descriptor), First(std::move(first)), Second(std::move(second))
{
    this->Depth = std::max(First->GetDepth(), Second->GetDepth()) + 1;
}

template <class T>
T MExpressionT<T>::BinaryOperator::Get(Parameters& parameters) const
{
    // Separate statements fix the order, which C++ leaves open for function arguments. It matters
    // for "rand(1)-rand(1)", where both operands draw from one global generator.
    const T first = First->Get(parameters);
    const T second = Second->Get(parameters);
    return this->Descriptor->Function2(first, second);
}

template <class T>
MExpressionT<T>::TernaryOperator::TernaryOperator(const OperatorDescriptor& descriptor, std::unique_ptr<Item> first,
                                                  std::unique_ptr<Item> second, std::unique_ptr<Item> third)
    : Operator(descriptor), First(std::move(first)), Second(std::move(second)), Third(std::move(third))
{
    this->Depth = std::max({First->GetDepth(), Second->GetDepth(), Third->GetDepth()}) + 1;
}

// Evaluates all three operands before the call, so the conditional ":" also computes the branch it
// does not choose; a rand() in that branch still advances the generator.
template <class T>
T MExpressionT<T>::TernaryOperator::Get(Parameters& parameters) const
{
    const T first = First->Get(parameters);
    const T second = Second->Get(parameters);
    const T third = Third->Get(parameters);
    return this->Descriptor->Function3(first, second, third);
}

namespace
{
/**
 * A one-argument row applied to a variable, and a two-argument row whose second operand is a
 * constant: the commonest shapes (sin(x), a^2, a/1000) evaluated without a call to the leaf.
 */
template <class T>
class UnaryOfVariable final : public MExpressionT<T>::Operator
{
public:
    UnaryOfVariable(const typename MExpressionT<T>::OperatorDescriptor& descriptor, int32_t index)
        : MExpressionT<T>::Operator(descriptor), Function(descriptor.Function1), Index(index)
    {
        // The operator itself plus the variable leaf it has absorbed.
        this->Depth = 2;
    }

    T Get(typename MExpressionT<T>::Parameters& parameters) const override
    {
        // Index is used without a bounds check: the Parameters given here must hold at least the
        // variables known when the formula was parsed, in the same order.
        return Function(parameters.Values.Items[Index].Get());
    }

private:
    T (*Function)(const T&);
    int32_t Index;
};

template <class T>
class BinaryWithConstant final : public MExpressionT<T>::Operator
{
public:
    BinaryWithConstant(const typename MExpressionT<T>::OperatorDescriptor& descriptor,
                       std::unique_ptr<typename MExpressionT<T>::Item> first, T second)
        : MExpressionT<T>::Operator(descriptor), Function(descriptor.Function2), First(std::move(first)), Second(second)
    {
        // The constant is a leaf and so adds no depth beyond that of the first operand.
        this->Depth = First->GetDepth() + 1;
    }

    T Get(typename MExpressionT<T>::Parameters& parameters) const override
    {
        return Function(First->Get(parameters), Second);
    }

private:
    T (*Function)(const T&, const T&);
    std::unique_ptr<typename MExpressionT<T>::Item> First;
    T Second;
};
} // namespace

template <class T>
std::unique_ptr<typename MExpressionT<T>::Operator> MExpressionT<T>::Operator::Create(const OperatorDescriptor& descriptor,
                                                                                     std::unique_ptr<Item>* operands)
{
    // Picks the node class by the shape of the operands. "?" has arity 0 but is never put among
    // the waiting operators, so the default case only sees three operands.
    switch (descriptor.Arity)
    {
        case 1:
            // Only the index is taken over; the leaf stays in the caller's array and is destroyed
            // with it.
            if (const auto* variable = dynamic_cast<const Variable*>(operands[0].get()))
                return std::make_unique<UnaryOfVariable<T>>(descriptor, variable->GetIndex());
            return std::make_unique<UnaryOperator>(descriptor, std::move(operands[0]));
        case 2:
            // Only a constant on the right is recognised: "x/1000" gets the short form, while
            // "1000/x" becomes a plain BinaryOperator.
            if (const auto* constant = dynamic_cast<const Constant*>(operands[1].get()))
                return std::make_unique<BinaryWithConstant<T>>(descriptor, std::move(operands[0]), constant->GetValue());
            return std::make_unique<BinaryOperator>(descriptor, std::move(operands[0]), std::move(operands[1]));
        default:
            return std::make_unique<TernaryOperator>(descriptor, std::move(operands[0]), std::move(operands[1]),
                                                     std::move(operands[2]));
    }
}

//==============================================================================
// Parsing

/**
 * One parse of a formula. ParseBlock reads one block (the whole formula, a parenthesised part or
 * one function argument) up to the end of the text or a "," or ")", which it consumes. Operands
 * collect in `items`, operators wait in `operators` until MergeOperators hands them the operands
 * their precedence allows.
 */
template <class T>
class MExpressionT<T>::Parser
{
public:
    // Keeps references only, so the text and the parameters must outlive the parser; Parse holds
    // both for the whole run.
    Parser(const MStringT<60>& text, Parameters& parameters) : Text(text), Variables(parameters) {}

    std::unique_ptr<Item> ParseFormula()
    {
        std::unique_ptr<Item> root = ParseBlock(0);
        // A "," or ")" outside any parenthesis ends the outermost block early. In "1)+2" the block
        // returns 1 with "+2" still unread, which is an error.
        if (Position < Text.GetLength())
            Fail("Expression '{0}' terminated before ending.");
        return root;
    }

private:
    using ItemList = std::vector<std::unique_ptr<Item>>;
    /** The rows of the operators that wait for their operands. */
    using OperatorList = std::vector<const OperatorDescriptor*>;

    // Puts the formula, already without whitespace, in place of {0}. Being noreturn, it can stand
    // at the end of ParseBlock, where no value is returned.
    [[noreturn]] void Fail(const char* message) const
    {
        throw MException::General(MStringT<60>::Format(MStringT<60>::FromStaticText(message)).arg(Text));
    }

    std::unique_ptr<Item> ParseBlock(int nesting)
    {
        // Every parenthesis and every function argument recurses one level deeper, so this limit
        // bounds the stack that a formula can use while it is parsed.
        if (nesting > MaxNestingDepth)
            Fail("Expression '{0}' could not be completely parsed.");
        ItemList items;
        OperatorList operators;
        // True while an operator has just been read and its operand is due. It separates the sign
        // in "2*-3" from the minus in "2-3".
        bool afterOperator = false;
        const int length = Text.GetLength();
        while (Position < length)
        {
            const char16_t c = Text[Position].Code;
            if (c == u'(')
            {
                ++Position;
                items.push_back(ParseBlock(nesting + 1));
                afterOperator = false;
            }
            else if (c == u',' || c == u')')
            {
                // The terminator is consumed here, so the caller goes on right behind it: after a
                // parenthesised part, or at the next argument of a function.
                ++Position;
                break;
            }
            else if (IsDigit(c) || (c == u'-' && afterOperator && Position + 1 < length && IsDigit(Text[Position + 1].Code)))
            {
                // A "-" gets here only directly after an operator and before a digit. At the start
                // of a block, as in "-3", it is read as the prefix operator instead.
                items.push_back(ReadNumber());
                afterOperator = false;
            }
            else if (IsLetter(c))
            {
                const int start = Position;
                while (Position < length && (IsLetter(Text[Position].Code) || IsDigit(Text[Position].Code)))
                    ++Position;
                const MStringT<60> name = Text.GetSubString(start, Position - start);
                // Named constants are tried first, so a variable called "e" or "pi" cannot be
                // reached from a formula.
                if (!ReadNamedConstant(name, items))
                    ReadToken(name, items, operators, afterOperator, nesting);
                else
                    afterOperator = false;
            }
            else
            {
                // The first character is taken unconditionally, which guarantees progress when it
                // is itself a symbol end: "-" forms a token alone, and "!=" is read whole. The
                // stop at "-" and "!" splits "&&!b" into "&&" and "!".
                const int start = Position++;
                while (Position < length && !IsSymbolEnd(Text[Position].Code))
                    ++Position;
                ReadToken(Text.GetSubString(start, Position - start), items, operators, afterOperator, nesting);
            }
        }
        // The last merge leaves no operator waiting: each has its operands, or the merge throws.
        MergeOperators(items, operators, false, 65535);
        // More than one item left means operands with no operator between them: "2x" leaves 2 and
        // x and is refused, as there is no implied multiplication. None left means an empty block,
        // such as "()" or the second argument in "max(1,)".
        if (items.size() == 1)
            return std::move(items.front());
        if (items.empty())
            Fail("Expression '{0}' is empty.");
        Fail("Expression '{0}' could not be completely parsed.");
    }

    /** A symbol token runs up to a letter, a digit, "(", "-", "!" or ",". */
    static bool IsSymbolEnd(char16_t c) noexcept
    {
        return IsLetter(c) || IsDigit(c) || c == u'(' || c == u'-' || c == u'!' || c == u',';
    }

    /** Digits and points, then optionally "e" or "E" with a sign and digits; a leading "-" belongs to the number. */
    std::unique_ptr<Item> ReadNumber()
    {
        const int length = Text.GetLength();
        // Skips the first character unseen: the caller has checked that it is a digit or a "-"
        // followed by one.
        const int start = Position++;
        while (Position < length && (IsDigit(Text[Position].Code) || Text[Position].Code == u'.'))
            ++Position;
        if (Position < length && (Text[Position].Code == u'e' || Text[Position].Code == u'E'))
        {
            ++Position;
            // The sign of the exponent is mandatory: "1e-3" and "1e+3" are numbers, while "1e3"
            // throws.
            if (Position >= length || (Text[Position].Code != u'+' && Text[Position].Code != u'-'))
                throw MException::General("Invalid floating point number.");
            ++Position;
            while (Position < length && IsDigit(Text[Position].Code))
                ++Position;
        }
        return std::make_unique<Constant>(static_cast<T>(Text.GetSubString(start, Position - start).GetDouble()));
    }

    // Returns true after adding the constant to the items, and false with the items untouched, so
    // that the caller can try the name as something else.
    static bool ReadNamedConstant(const MStringT<60>& name, ItemList& items)
    {
        static const struct
        {
            const char* Name;
            double Value;
        } constants[] = {{"pi", 3.141592653589793}, {"e", 2.718281828459045}, {"ln2", 0.6931471805599453}, {"sqrt2", 1.4142135623730951}};
        for (const auto& constant : constants)
        {
            if (Matches(name, constant.Name))
            {
                items.push_back(std::make_unique<Constant>(static_cast<T>(constant.Value)));
                return true;
            }
        }
        return false;
    }

    /** An operator, a function, a variable, or else the constant 0. */
    void ReadToken(const MStringT<60>& token, ItemList& items, OperatorList& operators, bool& afterOperator, int nesting)
    {
        // The table is searched before the variables, so a variable named like a function, "max"
        // for example, is never found. The prefix rows stand before the binary ones, which lets
        // the test below choose the meaning of "-".
        for (const OperatorDescriptor& row : OperatorDescriptors)
        {
            if (!Matches(token, row.Token))
                continue;
            // A prefix operator only where an operand is expected; elsewhere "-" is the binary minus.
            if (row.Arity == 1 && row.Precedence == 0 && !(items.empty() || afterOperator))
                continue;
            // Has to come before the new operator is added, so that operators binding as tightly
            // or tighter take their operands first. In "2*3+4" the "+" (40) first turns "*" (30)
            // into a node; in "2+3*4" the "*" leaves the "+" waiting. A prefix minus has
            // precedence 0, so "-3^2" is 9.
            MergeOperators(items, operators, true, row.Precedence);
            // The separator "?" only reduces what waits; it makes no node.
            if (row.Arity > 0)
                operators.push_back(&row);
            // An operator, "?" included, now expects an operand, so a following "-" with a digit
            // is read as part of a number.
            if (row.FunctionFlag == 0)
            {
                afterOperator = true;
                return;
            }
            if (Position >= Text.GetLength() || Text[Position].Code != u'(')
                Fail("Invalid function in '{0}'.");
            ++Position;
            // Each call consumes the "," or ")" behind its argument, so no separators are handled
            // here. The function takes these operands at the next merge, like an operator.
            for (int argument = 0; argument < row.Arity; ++argument)
                items.push_back(ParseBlock(nesting + 1));
            afterOperator = false;
            return;
        }
        afterOperator = false;
        // Stores the position in Names, not the name; of two equal names the first wins.
        for (int i = 0; i < Variables.Names.Count; ++i)
        {
            if (CompareStrings(token, 0, Variables.Names[i], 0, INT_MAX) == 0)
            {
                items.push_back(std::make_unique<Variable>(i));
                return;
            }
        }
        // An unknown name is not an error: with only x declared, "x+y" evaluates as x+0.
        items.push_back(std::make_unique<Constant>(T(0)));
    }

    /**
     * Hands operands to the waiting operators from the last one back, while `precedence` does not
     * bind tighter than theirs: so equal precedences group from the left.
     */
    void MergeOperators(ItemList& items, OperatorList& operators, bool tolerateUnary, int precedence)
    {
        while (!operators.empty())
        {
            const OperatorDescriptor& row = *operators.back();
            // Equal precedences do not return here, hence "8-3-2" is (8-3)-2 = 3 and "2^3^2" is
            // (2^3)^2 = 64. Conditionals group the same way: "a?b:c?d:e" is read as (a?b:c)?d:e.
            if (precedence < row.Precedence)
                return;
            const int arity = row.Arity;
            if (static_cast<int>(items.size()) < arity)
            {
                // A prefix operator still waits for its operand.
                if (tolerateUnary && arity < 2)
                    return;
                throw MException::General(MStringT<60>::Format("Not enough arguments for '{0}' in '{1}'.")
                                              .arg(MStringT<60>::FromStaticText(row.Token))
                                              .arg(Text));
            }
            std::unique_ptr<Item> operands[3];
            // Takes the last `arity` items in the order they were read: with 2, 3 and 4 collected
            // and "*" waiting last, the operands are 3 and 4, and 2 remains for the operator
            // before it.
            for (int i = 0; i < arity; ++i)
                operands[i] = std::move(items[items.size() - arity + i]);
            items.resize(items.size() - arity);
            operators.pop_back();
            std::unique_ptr<Item> node = Operator::Create(row, operands);
            // The nesting limit does not cover this: "1+1+1+…" has no parentheses, yet grouping
            // from the left adds a level per operator. Evaluation recurses through the tree, so
            // its depth is bounded as well.
            if (node->GetDepth() > MaxTreeDepth)
                Fail("Expression '{0}' could not be completely parsed.");
            items.push_back(std::move(node));
        }
    }

    // Refers to the local copy in Parse, from which the whitespace is already cut.
    const MStringT<60>& Text;
    Parameters& Variables;
    // Shared by all nested ParseBlock calls: each goes on where the inner one stopped.
    int Position = 0;
};

template <class T>
std::unique_ptr<typename MExpressionT<T>::Item> MExpressionT<T>::Parse(MStringT<60> text, Parameters& parameters)
{
    // The grammar has no rule for blanks: one left inside would start a symbol token. The text is
    // taken by value because it is changed here.
    text.CutOffInsideT(CutOffClassificators::Whitespace());
    Parser parser(text, parameters);
    return parser.ParseFormula();
}

//==============================================================================
// The functions

template <class T>
T MExpressionT<T>::OpInv(const T& a)
{
    return -a;
}

template <class T>
T MExpressionT<T>::OpNOT(const T& a)
{
    // Not "not true": a number that is not a number is neither true nor near zero, so its
    // negation is 0 like every other comparison with it.
    return std::fabs(a) < Epsilon ? T(1) : T(0);
}

template <class T>
T MExpressionT<T>::OpAdd(const T& a, const T& b)
{
    return a + b;
}

template <class T>
T MExpressionT<T>::OpSub(const T& a, const T& b)
{
    return a - b;
}

template <class T>
T MExpressionT<T>::OpMul(const T& a, const T& b)
{
    return a * b;
}

template <class T>
T MExpressionT<T>::OpDiv(const T& a, const T& b)
{
    // Divisors closer to zero than 1e-10 are moved out to 1e-10 with their sign kept, so 1/0 gives
    // 1e10 instead of infinity.
    T divisor = b;
    if (b >= 0 && b < Epsilon)
        divisor = T(Epsilon);
    else if (b < 0 && b > -Epsilon)
        divisor = T(-Epsilon);
    return a / divisor;
}

template <class T>
T MExpressionT<T>::OpExp(const T& a, const T& b)
{
    // Squares are the common case: a × a is the correctly rounded square, at a fraction of the
    // cost of the general power.
    if (b == 2)
        return a * a;
    // A negative base has no real power for a fractional exponent, and std::pow would return NaN;
    // (-8)^0.5 gives 0 here.
    if (a < 0 && std::floor(b) != b)
        return 0;
    return std::pow(a, b);
}

template <class T>
T MExpressionT<T>::OpMod(const T& a, const T& b)
{
    // The result takes the sign of the dividend: -7 % 3 is -1. A zero or negative divisor is
    // raised to 1e-10.
    return std::fmod(a, std::max(b, T(Epsilon)));
}

template <class T>
T MExpressionT<T>::OpMax(const T& a, const T& b)
{
    return std::max(a, b);
}

template <class T>
T MExpressionT<T>::OpMin(const T& a, const T& b)
{
    return std::min(a, b);
}

template <class T>
T MExpressionT<T>::OpLimit(const T& a, const T& b, const T& c)
{
    // The lower bound is applied last, so it wins when b is greater than c.
    return std::max(b, std::min(c, a));
}

template <class T>
T MExpressionT<T>::OpTo01(const T& a, const T& b, const T& c)
{
    // Position of a between b and c: to01(15, 10, 20) is 0.5. When b equals c, the division gives
    // an infinity or NaN, which Clamp01 turns into 1 for a above b and 0 otherwise.
    return Clamp01((a - b) / (c - b));
}

template <class T>
T MExpressionT<T>::OpFrom01(const T& a, const T& b, const T& c)
{
    // The way back from OpTo01: from01(0.25, 10, 20) is 12.5. The result is held within b and c,
    // which presumes that b is not above c.
    return std::max(b, std::min(c, b + (c - b) * a));
}

template <class T>
T MExpressionT<T>::OpTom11(const T& a, const T& b, const T& c)
{
    return 2 * OpTo01(a, b, c) - 1;
}

template <class T>
T MExpressionT<T>::OpFromm11(const T& a, const T& b, const T& c)
{
    // Moves -1..1 to 0..1 first: fromm11(0, 10, 20) becomes from01(0.5, 10, 20) = 15.
    return OpFrom01(T(0.5) * a + T(0.5), b, c);
}

template <class T>
T MExpressionT<T>::OpSqrt(const T& a)
{
    return std::sqrt(std::max(a, T(0)));
}

template <class T>
T MExpressionT<T>::OpSqr(const T& a)
{
    return a * a;
}

template <class T>
T MExpressionT<T>::OpAbs(const T& a)
{
    return std::fabs(a);
}

template <class T>
T MExpressionT<T>::OpExp(const T& a)
{
    return std::exp(a);
}

template <class T>
T MExpressionT<T>::OpSin(const T& a)
{
    return std::sin(a);
}

template <class T>
T MExpressionT<T>::OpCos(const T& a)
{
    return std::cos(a);
}

template <class T>
T MExpressionT<T>::OpTan(const T& a)
{
    return std::tan(a);
}

template <class T>
T MExpressionT<T>::OpSinh(const T& a)
{
    return std::sinh(a);
}

template <class T>
T MExpressionT<T>::OpCosh(const T& a)
{
    return std::cosh(a);
}

template <class T>
T MExpressionT<T>::OpTanh(const T& a)
{
    return std::tanh(a);
}

template <class T>
T MExpressionT<T>::OpInvert(const T& a)
{
    return T(1) / a;
}

template <class T>
T MExpressionT<T>::OpASin(const T& a)
{
    return std::asin(a);
}

template <class T>
T MExpressionT<T>::OpACos(const T& a)
{
    return std::acos(a);
}

template <class T>
T MExpressionT<T>::OpATan(const T& a)
{
    return std::atan(a);
}

template <class T>
T MExpressionT<T>::OpLn(const T& a)
{
    return LnGuarded(a);
}

template <class T>
T MExpressionT<T>::OpLog10(const T& a)
{
    return std::log10(std::max(a, T(Epsilon)));
}

template <class T>
T MExpressionT<T>::OpLog(const T& a, const T& b)
{
    // The value comes first and the base second: log(8, 2) is 3.
    return LnGuarded(a) / LnGuarded(b);
}

template <class T>
T MExpressionT<T>::OpSgn(const T& a)
{
    // Compares with zero exactly, without the tolerance: sgn of 1e-12 is 1, although the logic
    // operators treat that number as false.
    if (a == 0)
        return 0;
    return a < 0 ? T(-1) : T(1);
}

template <class T>
T MExpressionT<T>::OpFloor(const T& a)
{
    return std::floor(a);
}

template <class T>
T MExpressionT<T>::OpCeil(const T& a)
{
    return std::ceil(a);
}

template <class T>
T MExpressionT<T>::OpRound(const T& a)
{
    // Halves go up, not away from zero as with std::round: 2.5 gives 3, and -2.5 gives -2.
    return std::floor(a + T(0.5));
}

// The factor is 1 / (2^32 - 1), which scales the 32 drawn bits to 0..1. As all ones count as 0, a
// positive a is approached but not reached. The generator is global, so evaluating a tree twice
// gives different results.
template <class T>
T MExpressionT<T>::OpRand(const T& a)
{
    // Draw() gives bits 16 to 47 of the next state, with all ones counting as 0.
    return a * static_cast<T>(MRand::Global.Draw()) * T(2.3283064370807974e-10);
}

template <class T>
T MExpressionT<T>::OpF01(const T& a)
{
    // The factors are 1 / ln 1000 and ln 20 / ln 1000, so 20 gives 0, 20000 gives 1 and their
    // geometric mean, about 632.5, gives 0.5.
    return Clamp01(LnGuarded(a) * T(0.14476482730108395) - T(0.4336766652213271));
}

template <class T>
T MExpressionT<T>::OpFFrom01(const T& a)
{
    // Computes 20 × 1000^a, as 6.9078 is ln 1000. Nothing is bounded: a = 2 gives 20 million.
    return std::exp(a * T(6.907755278982137) + T(LnLowestFrequency));
}

template <class T>
T MExpressionT<T>::OpFFrom01limit(const T& a)
{
    const T exponent = a * T(6.907755278982137) + T(LnLowestFrequency);
    // Bounding the exponent instead of the result holds the frequency between 20 and 20000.
    return std::exp(std::max(T(LnLowestFrequency), std::min(T(LnHighestFrequency), exponent)));
}

template <class T>
T MExpressionT<T>::OpF01range(const T& a, const T& b, const T& c)
{
    // Position on a logarithmic scale from b to c: f01range(100, 10, 1000) is 0.5. Equal ends are
    // resolved by Clamp01, as in OpTo01.
    return Clamp01((LnGuarded(a) - LnGuarded(b)) / (LnGuarded(c) - LnGuarded(b)));
}

template <class T>
T MExpressionT<T>::OpFFrom01range(const T& a, const T& b, const T& c)
{
    const T low = LnGuarded(b);
    // Interpolates between the logarithms: ffrom01range(0.5, 10, 1000) is 100. Values of a outside
    // 0..1 continue beyond the ends.
    return std::exp(low + a * (LnGuarded(c) - low));
}

template <class T>
T MExpressionT<T>::OpFFrom01rangelimit(const T& a, const T& b, const T& c)
{
    const T low = LnGuarded(b);
    const T high = LnGuarded(c);
    return std::exp(std::max(low, std::min(high, low + a * (high - low))));
}

template <class T>
T MExpressionT<T>::OpToDB(const T& a)
{
    // The factor is 20 / ln 10: 0.1 gives -20. Because of the guarded logarithm, zero and negative
    // input give -200, not minus infinity.
    return LnGuarded(a) * T(8.685889638065037);
}

template <class T>
T MExpressionT<T>::OpFromDB(const T& a)
{
    // The factor is ln 10 / 20, the reciprocal of the one in OpToDB: 20 gives 10.
    return std::exp(a * T(0.11512925464970228));
}

template <class T>
T MExpressionT<T>::OpE(const T& a, const T& b)
{
    return std::fabs(a - b) < Epsilon ? T(1) : T(0);
}

template <class T>
T MExpressionT<T>::OpNE(const T& a, const T& b)
{
    // Not written as the negation of OpE: with a NaN on either side both return 0.
    return std::fabs(a - b) >= Epsilon ? T(1) : T(0);
}

template <class T>
T MExpressionT<T>::OpL(const T& a, const T& b)
{
    // Strict comparisons leave the tolerance out, so numbers within 1e-10 are equal and neither
    // less nor greater: 1 < 1 + 1e-12 is 0. The tolerance is absolute; near 1e7 neighbouring
    // doubles are about 1.9e-9 apart, so there it vanishes in rounding.
    return a < b - Epsilon ? T(1) : T(0);
}

template <class T>
T MExpressionT<T>::OpLE(const T& a, const T& b)
{
    // Includes the tolerance, so 1 + 1e-12 <= 1 is 1.
    return a <= b + Epsilon ? T(1) : T(0);
}

template <class T>
T MExpressionT<T>::OpG(const T& a, const T& b)
{
    return b < a - Epsilon ? T(1) : T(0);
}

template <class T>
T MExpressionT<T>::OpGE(const T& a, const T& b)
{
    return b <= a + Epsilon ? T(1) : T(0);
}

template <class T>
T MExpressionT<T>::OpAND(const T& a, const T& b)
{
    // Saves no evaluation: both operands were computed before the call.
    return IsTrue(a) && IsTrue(b) ? T(1) : T(0);
}

template <class T>
T MExpressionT<T>::OpOR(const T& a, const T& b)
{
    return IsTrue(a) || IsTrue(b) ? T(1) : T(0);
}

template <class T>
T MExpressionT<T>::OpXOR(const T& a, const T& b)
{
    // Compares truth and not numbers: 2 ^^ 3 is 0, as both are true.
    return IsTrue(a) != IsTrue(b) ? T(1) : T(0);
}

template <class T>
T MExpressionT<T>::OpIf(const T& a, const T& b, const T& c)
{
    // A NaN condition is not true and so selects c.
    return IsTrue(a) ? b : c;
}

//==============================================================================
// The operator table

template <class T>
const typename MExpressionT<T>::OperatorDescriptor MExpressionT<T>::OperatorDescriptors[56] = {
    // Prefix operators: matched only where an operand is expected.
    {1, 0, 0, "-", &OpInv, nullptr, nullptr},
    {1, 0, 0, "!", &OpNOT, nullptr, nullptr},
    {2, 40, 0, "+", nullptr, &OpAdd, nullptr},
    {2, 40, 0, "-", nullptr, &OpSub, nullptr},
    {2, 30, 0, "*", nullptr, &OpMul, nullptr},
    {2, 30, 0, "/", nullptr, &OpDiv, nullptr},
    {2, 20, 0, "^", nullptr, static_cast<T (*)(const T&, const T&)>(&OpExp), nullptr},
    {2, 20, 0, "%", nullptr, &OpMod, nullptr},
    // Functions, written name(arguments).
    {2, 10, 1, "max", nullptr, &OpMax, nullptr},
    {2, 10, 1, "min", nullptr, &OpMin, nullptr},
    {3, 10, 1, "limit", nullptr, nullptr, &OpLimit},
    {3, 10, 1, "to01", nullptr, nullptr, &OpTo01},
    {3, 10, 1, "from01", nullptr, nullptr, &OpFrom01},
    {3, 10, 1, "tom11", nullptr, nullptr, &OpTom11},
    {3, 10, 1, "fromm11", nullptr, nullptr, &OpFromm11},
    {1, 10, 1, "sqrt", &OpSqrt, nullptr, nullptr},
    {1, 10, 1, "sqr", &OpSqr, nullptr, nullptr},
    {1, 10, 1, "abs", &OpAbs, nullptr, nullptr},
    {1, 10, 1, "exp", static_cast<T (*)(const T&)>(&OpExp), nullptr, nullptr},
    {1, 10, 1, "sin", &OpSin, nullptr, nullptr},
    {1, 10, 1, "cos", &OpCos, nullptr, nullptr},
    {1, 10, 1, "tan", &OpTan, nullptr, nullptr},
    {1, 10, 1, "sinh", &OpSinh, nullptr, nullptr},
    {1, 10, 1, "cosh", &OpCosh, nullptr, nullptr},
    {1, 10, 1, "tanh", &OpTanh, nullptr, nullptr},
    {1, 10, 1, "inv", &OpInvert, nullptr, nullptr},
    {1, 10, 1, "asin", &OpASin, nullptr, nullptr},
    {1, 10, 1, "acos", &OpACos, nullptr, nullptr},
    {1, 10, 1, "atan", &OpATan, nullptr, nullptr},
    {1, 10, 1, "ln", &OpLn, nullptr, nullptr},
    {1, 10, 1, "log10", &OpLog10, nullptr, nullptr},
    {2, 10, 1, "log", nullptr, &OpLog, nullptr},
    {1, 10, 1, "sgn", &OpSgn, nullptr, nullptr},
    {1, 10, 1, "floor", &OpFloor, nullptr, nullptr},
    {1, 10, 1, "ceil", &OpCeil, nullptr, nullptr},
    {1, 10, 1, "round", &OpRound, nullptr, nullptr},
    {1, 10, 1, "rand", &OpRand, nullptr, nullptr},
    {1, 10, 1, "f01", &OpF01, nullptr, nullptr},
    {1, 10, 1, "ffrom01", &OpFFrom01, nullptr, nullptr},
    {1, 10, 1, "ffrom01limit", &OpFFrom01limit, nullptr, nullptr},
    {3, 10, 1, "f01range", nullptr, nullptr, &OpF01range},
    {3, 10, 1, "ffrom01range", nullptr, nullptr, &OpFFrom01range},
    {3, 10, 1, "ffrom01rangelimit", nullptr, nullptr, &OpFFrom01rangelimit},
    {1, 10, 1, "todb", &OpToDB, nullptr, nullptr},
    {1, 10, 1, "fromdb", &OpFromDB, nullptr, nullptr},
    // Comparisons and logic.
    {2, 50, 0, "==", nullptr, &OpE, nullptr},
    {2, 50, 0, "!=", nullptr, &OpNE, nullptr},
    {2, 50, 0, "<", nullptr, &OpL, nullptr},
    {2, 50, 0, "<=", nullptr, &OpLE, nullptr},
    {2, 50, 0, ">", nullptr, &OpG, nullptr},
    {2, 50, 0, ">=", nullptr, &OpGE, nullptr},
    {2, 60, 0, "&&", nullptr, &OpAND, nullptr},
    {2, 60, 0, "||", nullptr, &OpOR, nullptr},
    {2, 60, 0, "^^", nullptr, &OpXOR, nullptr},
    // The conditional: "?" only reduces what waits; ":" takes condition and both branches.
    {0, 100, 0, "?", nullptr, nullptr, nullptr},
    {3, 100, 0, ":", nullptr, nullptr, &OpIf},
};

// The member bodies are in this source file, so other files can link only against the types
// instantiated here; a further T needs a line of its own.
template class MExpressionT<double>;
