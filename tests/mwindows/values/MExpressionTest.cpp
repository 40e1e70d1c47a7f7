/*
 * Checks the formula parser and evaluator through its public calls: Parse builds a tree from text
 * and a parameter set, and Get computes the number from the tree and the current variable values.
 * Most tests are tables of Case rows that Check runs one by one, either comparing the value or
 * matching the exception text. The remaining tests cover what a row cannot express, such as depth
 * limits, variables bound to outside numbers and the random generator. That generator is global
 * state, so its test saves it first and puts it back.
 */
#include "mwindows/values/MExpression.h"

#include "kernel/MException.h"
#include "kernel/MRand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
using Expression = MExpressionT<double>;

constexpr double Pi = 3.141592653589793;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();

// One formula, the value of x, and either the expected value (NaN and infinities compare as
// such) or the message of the exception.
struct Case
{
    const char* Formula;
    // Unused in rows with a message, because ParseFailure evaluates with x at 0.
    double X;
    double Expected;
    // Null means that the formula must evaluate; otherwise the whole exception text must match and
    // Expected is ignored.
    const char* Message = nullptr;
};

// Parses with the one variable "x" set to `x` and evaluates once.
double Evaluate(const std::string& formula, double x)
{
    // "x" is the first variable added, so it has index 0 in SetValue. Any other name in the
    // formula is unknown to the parser.
    Expression::Parameters parameters;
    parameters.AddVariable("x");
    parameters.SetValue(0, x);
    const auto root = Expression::Parse(MStringT<60>(formula.c_str()), parameters);
    return root->Get(parameters);
}

// Returns the exception text and checks on the way that the exception has the general code and no
// title.
std::string ParseFailure(const std::string& formula)
{
    try
    {
        Evaluate(formula, 0);
    }
    catch (MException& e)
    {
        EXPECT_EQ(e.GetCode(), MException::CodeGeneral);
        EXPECT_TRUE(e.GetTitle().IsEmpty());
        return e.GetMessage().GetSTDString();
    }
    // Returned when nothing was thrown, so the caller's comparison fails with a readable text.
    return "(no exception)";
}

void Check(const Case& c)
{
    SCOPED_TRACE(std::string("formula ") + c.Formula);
    if (c.Message != nullptr)
    {
        EXPECT_EQ(ParseFailure(c.Formula), c.Message);
        return;
    }
    const double value = Evaluate(c.Formula, c.X);
    // NaN and infinity need their own branches: NaN equals nothing, itself included, and the
    // difference of two equal infinities is NaN, which no tolerance accepts. For finite values the
    // tolerance is relative, plus 1e-15 so that an expected 0 still has some room.
    if (std::isnan(c.Expected))
        EXPECT_TRUE(std::isnan(value)) << value;
    else if (std::isinf(c.Expected))
        EXPECT_EQ(value, c.Expected);
    else
        EXPECT_NEAR(value, c.Expected, std::fabs(c.Expected) * 1e-12 + 1e-15) << value;
}

// The state whose next step yields bits 16 to 47 all set.
uint64_t StateBeforeAllOnesDraw()
{
    // The inverse of the multiplier modulo 2^48, by Newton's iteration.
    uint64_t inverse = MRandBase::Multiplier;
    // Each step doubles the number of correct low bits. An odd multiplier is its own inverse
    // modulo 8, so the count goes 3, 6, 12, 24, 48, 96, and six steps are more than the 48 bits
    // need.
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - MRandBase::Multiplier * inverse;
    const uint64_t next = 0xFFFFFFFF0000ULL;
    // Solves next = state * Multiplier + Addend for state. The unsigned subtraction and product
    // may wrap, which does no harm because only the low 48 bits are kept.
    return ((next - MRandBase::Addend) * inverse) & MRandBase::StateMask;
}
} // namespace

TEST(MExpressionTest, PrecedenceAndGrouping)
{
    // Some rows differ from common mathematical notation. Powers group from the left, so 2^3^2 is
    // (2^3)^2 = 64, and a leading minus binds tighter than a power, so -2^2 is (-2)^2 = 4. A minus
    // before a function call still negates the result.
    const Case cases[] = {
        {"8-2-1", 0, 5},
        {"2^3^2", 0, 64},
        {"-2^2", 0, 4},
        {"2^-2", 0, 0.25},
        {"2*-3", 0, -6},
        {"2-3", 0, -1},
        {"--x", 5, 5},
        {"- -3", 0, 3},
        {"1+2*3", 0, 7},
        {"2*3^2", 0, 18},
        {"12/2/3", 0, 2},
        {"(1+2)*3", 0, 9},
        {"!0+1", 0, 2},
        {"!x", 2, 0},
        {"-sin(x)", Pi / 2, -1},
        {"sin(x)^2", Pi / 4, 0.5},
        {"2^sin(x)", 0, 1},
        {"max(1,2)*3", 0, 6},
        {"1+1==2", 0, 1},
        {"1<2&&3<4", 0, 1},
        {"0||1&&0", 0, 0},
        {"x>0?1:-1", 0, -1},
        {"x>0?1:-1", 2, 1},
        {"x?2:3", 1, 2},
        {"1+1?10:20", 0, 10},
        // Left grouping: ((1 ? 0 : 1) ? 5 : 6).
        {"1?0:1?5:6", 0, 6},
        {"(1?0:(1?5:6))", 0, 0},
        {" 1 +\t2 ", 0, 3},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(MExpressionTest, NumbersNamesAndVariables)
{
    // Names ignore case, and an unknown name such as "y" or "x2" counts as 0 rather than failing,
    // so y+1 gives 1. An exponent is written with its sign here, and a second decimal point ends
    // the number: 1.5.5 reads as 1.5.
    const Case cases[] = {
        {"1e+5", 0, 100000},
        {"2.5E-2", 0, 0.025},
        {"1.5.5", 0, 1.5},
        {"PI", 0, Pi},
        {"e", 0, 2.718281828459045},
        {"Ln2", 0, 0.6931471805599453},
        {"SQRT2*sqrt2", 0, 2},
        {"Sin(x)", Pi / 2, 1},
        {"MAX(1,2)", 0, 2},
        {"X*2", 4, 8},
        {"y+1", 4, 1},
        {"#", 0, 0},
        {"x2", 4, 0},
    };
    for (const Case& c : cases)
        Check(c);

    // A variable named like a constant or a function is shadowed by it.
    Expression::Parameters parameters;
    // Indexes follow the order of adding: "e" is 0, "abs" is 1 and "Gain" is 2. The 5 stored for
    // "e" never shows up, because the constant wins.
    parameters.AddVariable("e");
    parameters.AddVariable("abs");
    parameters.AddVariable("Gain");
    parameters.SetValue(0, 5);
    parameters.SetValue(2, 3);
    EXPECT_NEAR(Expression::Parse("e", parameters)->Get(parameters), 2.718281828459045, 1e-15);
    EXPECT_EQ(Expression::Parse("gain*2", parameters)->Get(parameters), 6);
    // The name is taken as the function, which has no argument list here, so parsing throws
    // although a variable "abs" exists.
    EXPECT_THROW(Expression::Parse("abs", parameters), MException);

    // A variable may read a number of the caller.
    double outside = 7;
    Expression::Parameters bound;
    // The address is stored, not the number: after outside changes from 7 to 9 the same tree gives
    // 10 without SetValue or a new parse. The double must outlive the evaluations.
    bound.AddVariable("x", &outside);
    const auto root = Expression::Parse("x+1", bound);
    EXPECT_EQ(root->Get(bound), 8);
    outside = 9;
    EXPECT_EQ(root->Get(bound), 10);
}

TEST(MExpressionTest, EveryFunction)
{
    // The geometric mean of 20 and 20000, the square root of 400000, which is the middle of that
    // range on a logarithmic scale.
    const double ffromHalf = 632.4555320336759;
    // Several rows pin the edges of a function. Logarithms raise their argument to at least 1e-10,
    // so log10(-5) is -10 and todb(0) is 20 * -10 = -200. Halves round upwards, so round(-2.5) is
    // -2. The root of a negative number is 0, while inv(0) and asin(2) let infinity and NaN
    // through.
    const Case cases[] = {
        {"max(1,2)", 0, 2},
        {"min(1,2)", 0, 1},
        {"limit(5,0,3)", 0, 3},
        {"limit(-1,0,3)", 0, 0},
        {"to01(5,0,10)", 0, 0.5},
        {"to01(20,0,10)", 0, 1},
        {"to01(-3,0,10)", 0, 0},
        {"from01(0.5,10,20)", 0, 15},
        {"from01(2,10,20)", 0, 20},
        {"tom11(5,0,10)", 0, 0},
        {"tom11(0,0,10)", 0, -1},
        {"fromm11(0,10,20)", 0, 15},
        {"fromm11(-1,10,20)", 0, 10},
        {"sqrt(16)", 0, 4},
        {"sqrt(-4)", 0, 0},
        {"sqr(-3)", 0, 9},
        {"abs(-2)", 0, 2},
        {"exp(1)", 0, 2.718281828459045},
        {"sin(x)", Pi / 2, 1},
        {"cos(0)", 0, 1},
        {"tan(x)", Pi / 4, 1},
        {"sinh(1)", 0, std::sinh(1.0)},
        {"cosh(1)", 0, std::cosh(1.0)},
        {"tanh(1)", 0, std::tanh(1.0)},
        {"inv(4)", 0, 0.25},
        {"inv(0)", 0, Infinity},
        {"asin(1)", 0, Pi / 2},
        {"asin(2)", 0, NaN},
        {"acos(1)", 0, 0},
        {"atan(1)", 0, Pi / 4},
        {"ln(e)", 0, 1},
        {"ln(0)", 0, std::log(1e-10)},
        {"log10(1000)", 0, 3},
        {"log10(-5)", 0, -10},
        {"log(8,2)", 0, 3},
        {"sgn(-3)", 0, -1},
        {"sgn(0)", 0, 0},
        {"sgn(2)", 0, 1},
        {"floor(-1.5)", 0, -2},
        {"ceil(1.2)", 0, 2},
        {"round(2.5)", 0, 3},
        {"round(-2.5)", 0, -2},
        {"rand(0)", 0, 0},
        {"f01(20)", 0, 0},
        {"f01(20000)", 0, 1},
        {"f01(x)", ffromHalf, 0.5},
        {"ffrom01(0.5)", 0, ffromHalf},
        {"ffrom01(2)", 0, 20e6},
        {"ffrom01limit(2)", 0, 20000},
        {"ffrom01limit(-1)", 0, 20},
        {"f01range(100,10,1000)", 0, 0.5},
        {"f01range(1,10,1000)", 0, 0},
        {"ffrom01range(0.5,10,1000)", 0, 100},
        {"ffrom01rangelimit(2,10,1000)", 0, 1000},
        {"ffrom01rangelimit(-1,10,1000)", 0, 10},
        {"todb(10)", 0, 20},
        {"todb(0)", 0, -200},
        {"fromdb(20)", 0, 10},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(MExpressionTest, OperatorsAndTheirGuards)
{
    // Comparisons and truth use a tolerance of 1e-10, so 1 < 1+1e-11 is false and 1e-11 counts as
    // false. A divisor closer to zero than that is replaced by 1e-10 with its sign kept: 5/0 gives
    // 5e10 and 5/(0-1e-11) gives -5e10. A modulus of -2 also becomes 1e-10, and a power without a
    // real result gives 0.
    const Case cases[] = {
        {"7%3", 0, 1},
        {"5%-2", 0, std::fmod(5.0, 1e-10)},
        {"5/0", 0, 5e10},
        {"5/(0-1e-11)", 0, -5e10},
        {"5/(0-0)", 0, 5e10},
        {"(-8)^(1/3)", 0, 0},
        {"(-8)^3", 0, -512},
        {"0.1+0.2==0.3", 0, 1},
        {"1!=1+1e-11", 0, 0},
        {"1<1+1e-11", 0, 0},
        {"1<1.1", 0, 1},
        {"1<=1", 0, 1},
        {"1+1e-11<=1", 0, 1},
        {"2>1", 0, 1},
        {"1>1-1e-11", 0, 0},
        {"1>=1+1e-11", 0, 1},
        {"1&&1e-11", 0, 0},
        {"1e-11||0", 0, 0},
        {"1^^1", 0, 0},
        {"1^^0", 0, 1},
        // "!" is 1 only for magnitudes below 1e-10; a number that is not a number is not one.
        {"!0", 0, 1},
        {"!1e-11", 0, 1},
        {"!(0-1)", 0, 0},
        {"!asin(2)", 0, 0},
        {"asin(2)&&1", 0, 0},
        {"asin(2)||0", 0, 0},
        {"asin(2)==asin(2)", 0, 0},
        {"asin(2)?1:2", 0, 2},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(MExpressionTest, EveryErrorMessage)
{
    // An "e" straight after digits is read as an exponent, so 2exp(1) fails as a number while 2x
    // fails as leftover text. There is a unary minus but no unary plus. The message quotes the
    // whole formula even when only an argument is empty, as in max(1,).
    const Case cases[] = {
        {"1e5", 0, 0, "Invalid floating point number."},
        {"2exp(1)", 0, 0, "Invalid floating point number."},
        {"1e", 0, 0, "Invalid floating point number."},
        {"max(1,2,3)", 0, 0, "Expression 'max(1,2,3)' could not be completely parsed."},
        {"(1,2)", 0, 0, "Expression '(1,2)' could not be completely parsed."},
        {"2x", 0, 0, "Expression '2x' could not be completely parsed."},
        {"sin", 0, 0, "Invalid function in 'sin'."},
        {"sin+1", 0, 0, "Invalid function in 'sin+1'."},
        {"+3", 0, 0, "Not enough arguments for '+' in '+3'."},
        {"1+", 0, 0, "Not enough arguments for '+' in '1+'."},
        {"1?2", 0, 0, "Expression '1?2' could not be completely parsed."},
        {"1:2", 0, 0, "Not enough arguments for ':' in '1:2'."},
        {"-", 0, 0, "Not enough arguments for '-' in '-'."},
        {"1)+2", 0, 0, "Expression '1)+2' terminated before ending."},
        {"1,2", 0, 0, "Expression '1,2' terminated before ending."},
        {"()", 0, 0, "Expression '()' is empty."},
        {"", 0, 0, "Expression '' is empty."},
        {"max(1,)", 0, 0, "Expression 'max(1,)' is empty."},
        {"sin(", 0, 0, "Expression 'sin(' is empty."},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(MExpressionTest, DepthIsLimited)
{
    const auto failure = [](const std::string& formula) {
        return "Expression '" + formula + "' could not be completely parsed.";
    };
    const int nesting = Expression::MaxNestingDepth;
    EXPECT_EQ(Evaluate(std::string(nesting, '(') + "x" + std::string(nesting, ')'), 3), 3);
    // One level more than the formula above, which is still accepted, so the two lines pin the
    // limit exactly.
    const std::string tooDeep = std::string(nesting + 1, '(') + "x" + std::string(nesting + 1, ')');
    EXPECT_EQ(ParseFailure(tooDeep), failure(tooDeep));
    // Very deep input fails at the limit, without recursing through all of it.
    EXPECT_EQ(ParseFailure(std::string(200000, '(')).substr(0, 12), "Expression '");
    std::string nestedFunctions;
    // Running up to and including nesting gives one call more than allowed. The calls are never
    // closed, but the depth limit is what gets reported.
    for (int i = 0; i <= nesting; ++i)
        nestedFunctions += "sin(";
    EXPECT_EQ(ParseFailure(nestedFunctions + "0"), failure(nestedFunctions + "0"));

    // Chains build deep trees without parentheses.
    std::string sum = "x";
    // Starting at 1 gives MaxTreeDepth terms in all. Sums group from the left, so each further
    // term adds one level and this chain is exactly as deep as allowed; with x at 1 its value
    // equals the number of terms.
    for (int i = 1; i < Expression::MaxTreeDepth; ++i)
        sum += "+x";
    EXPECT_EQ(Evaluate(sum, 1), Expression::MaxTreeDepth);
    EXPECT_EQ(ParseFailure(sum + "+x"), failure(sum + "+x"));
    const std::string negations = std::string(100000, '-') + "1";
    EXPECT_EQ(ParseFailure(negations), failure(negations));
}

TEST(MExpressionTest, RandomNumbersComeFromTheGlobalGenerator)
{
    // The generator is shared by the whole process, so its state is put back at the end for
    // whatever runs later.
    const uint64_t saved = MRand::Global.GetState();
    MRand::Global.SetState(1);
    // The next state is 25214903928, whose bits 16 to 47 are 384748.
    EXPECT_DOUBLE_EQ(Evaluate("rand(x)", 2), 2 * 384748 * 2.3283064370807974e-10);
    EXPECT_EQ(MRand::Global.GetState(), 25214903928u);

    // All 32 bits set would scale to exactly 1, since the factor is 1/(2^32 - 1). Counting that
    // draw as 0 keeps the result below the argument.
    MRand::Global.SetState(StateBeforeAllOnesDraw());
    EXPECT_EQ(Evaluate("rand(1)", 0), 0) << "a draw of all ones counts as 0";

    // Both branches of a conditional are evaluated: the generator steps twice.
    MRand::Global.SetState(1);
    Evaluate("x?rand(1):rand(1)", 1);
    // A separate generator with the same start, stepped twice by hand, gives the state to compare
    // with.
    MRand reference(1);
    reference.Draw();
    reference.Draw();
    EXPECT_EQ(MRand::Global.GetState(), reference.GetState());
    MRand::Global.SetState(saved);
}

TEST(MExpressionTest, ParsedOnceEvaluatedManyTimes)
{
    Expression::Parameters parameters;
    parameters.AddVariable("x");
    const auto root = Expression::Parse("sin(x)^2+ffrom01(x)/1000", parameters);
    for (double x : {0.0, 0.25, 0.5, 1.0})
    {
        // Only the parameter changes between rounds; the tree is parsed once and keeps no result
        // from the round before.
        parameters.SetValue(0, x);
        EXPECT_NEAR(root->Get(parameters), std::pow(std::sin(x), 2) + 20 * std::pow(1000.0, x) / 1000, 1e-12) << x;
    }
    // A leaf counts as one level: x, sin, the power and the sum make 4, and the branch with
    // ffrom01 and the division is just as deep.
    EXPECT_EQ(root->GetDepth(), 4);
}
