// Fuzzes the expression evaluator with formulas as users type them and files store them: the
// input is the formula (bytes widened as Latin-1). Parsing either throws MException or gives a
// tree, which is evaluated at a few points. No input may crash, recurse without bound or hang;
// a parsed tree is never deeper than the limit.
#include "FuzzSupport.h"

#include "kernel/MException.h"
#include "kernel/MString.h"
#include "mwindows/values/MExpression.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Expression = MExpressionT<double>;
    const MStringT<60> formula(reinterpret_cast<const char*>(data), static_cast<int>(size));
    Expression::Parameters parameters;
    parameters.AddVariable("x");
    parameters.AddVariable("y");
    try
    {
        const auto root = Expression::Parse(formula, parameters);
        FuzzRequire(root != nullptr, "Parse gives a tree or throws");
        FuzzRequire(root->GetDepth() <= Expression::MaxTreeDepth, "the tree depth is limited");
        for (double x : {0.0, 0.5, -3.0, 1e300})
        {
            parameters.SetValue(0, x);
            parameters.SetValue(1, -x);
            (void)root->Get(parameters);
        }
    }
    catch (MException&)
    {
        // Syntax errors are reported to the user.
    }
    return 0;
}
