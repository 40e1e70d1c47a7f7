// The formula "sin(x)^2+ffrom01(x)/1000" parsed once and evaluated at 10^6 points of x in
// 0 … 1: the library's expression tree, muparser (libmuparser-dev) with the same function
// defined, and the formula written as a C++ lambda (the lower bound). Compare the times per
// iteration side by side; "sum" is the sum of the values, which must agree between the three.

#include "mwindows/values/MExpression.h"

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cmath>

namespace
{
constexpr int Points = 1000000;
constexpr const char* Formula = "sin(x)^2+ffrom01(x)/1000";

double FFrom01(double a)
{
    return MExpressionT<double>::OpFFrom01(a);
}

void Expression(benchmark::State& state)
{
    MExpressionT<double>::Parameters parameters;
    parameters.AddVariable("x");
    const auto root = MExpressionT<double>::Parse(Formula, parameters);
    double sum = 0;
    for (auto _ : state)
    {
        sum = 0;
        for (int i = 0; i < Points; ++i)
        {
            parameters.SetValue(0, i * (1.0 / Points));
            sum += root->Get(parameters);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["sum"] = sum;
    state.SetItemsProcessed(state.iterations() * Points);
}

void Muparser(benchmark::State& state)
{
    double x = 0;
    mu::Parser parser;
    parser.DefineVar("x", &x);
    parser.DefineFun("ffrom01", &FFrom01);
    parser.SetExpr(Formula);
    double sum = 0;
    for (auto _ : state)
    {
        sum = 0;
        for (int i = 0; i < Points; ++i)
        {
            x = i * (1.0 / Points);
            sum += parser.Eval();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["sum"] = sum;
    state.SetItemsProcessed(state.iterations() * Points);
}

void Lambda(benchmark::State& state)
{
    const auto formula = [](double x) { return std::pow(std::sin(x), 2.0) + FFrom01(x) / 1000; };
    double sum = 0;
    for (auto _ : state)
    {
        sum = 0;
        for (int i = 0; i < Points; ++i)
            sum += formula(i * (1.0 / Points));
        benchmark::DoNotOptimize(sum);
    }
    state.counters["sum"] = sum;
    state.SetItemsProcessed(state.iterations() * Points);
}
} // namespace

BENCHMARK(Expression)->Unit(benchmark::kMillisecond);
BENCHMARK(Muparser)->Unit(benchmark::kMillisecond);
BENCHMARK(Lambda)->Unit(benchmark::kMillisecond);
