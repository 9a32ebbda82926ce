// The draw budget of the fuzz build, which measures nothing.
//
// clang cannot compile qpdf's C++ headers against libstdc++ 12 in C++23 mode (their JSON class
// holds a vector of itself, whose destructor clang instantiates before the class is complete),
// and the measuring walks documents through that interface. The fuzz build loads no renderer, so
// there is nothing for a budget to guard there, and the roads behind it are fuzzed as before.
#include <utility>

#include "core/pdf/internal/draw_budget.hpp"

namespace tovik::pdf_internal {

struct DrawBudget::State {};

DrawBudget::DrawBudget(std::unique_ptr<State> state) : state_(std::move(state)) {}
DrawBudget::DrawBudget(DrawBudget&&) noexcept = default;
DrawBudget& DrawBudget::operator=(DrawBudget&&) noexcept = default;
DrawBudget::~DrawBudget() = default;

Result<DrawBudget> DrawBudget::open(int /*fd*/, std::string /*name*/) {
  return DrawBudget(std::make_unique<State>());
}

Result<void> DrawBudget::check_page(uint32_t /*index*/, PageUse /*use*/,
                                    const std::stop_token& /*stop*/) {
  return {};
}

uint64_t DrawBudget::measured_bytes() const {
  return 0;
}

}  // namespace tovik::pdf_internal
