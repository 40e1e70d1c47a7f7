// Gives every test of an executable a fresh scratch folder as HOME, KESTOWE_ROOT and TMPDIR, so
// that what controls save (window states, settings) never reaches the user's own folders and no
// test reads what another test, running at the same time, left there. A test that makes its own
// MScratchFolder works inside it as before.

#include "MScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class ScratchHomePerTest final : public testing::EmptyTestEventListener
{
public:
    void OnTestStart(const testing::TestInfo&) override { Scratch = std::make_unique<MScratchFolder>(); }
    void OnTestEnd(const testing::TestInfo&) override { Scratch.reset(); }

private:
    std::unique_ptr<MScratchFolder> Scratch;
};

[[maybe_unused]] const bool Installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ScratchHomePerTest);
    return true;
}();
} // namespace
