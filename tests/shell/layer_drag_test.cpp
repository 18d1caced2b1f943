#include "platform/shell/layer_drag.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace quellmora::shell {
namespace {

constexpr DragPoint kStart{100, 200};

struct Case {
  const char* name;
  std::vector<std::pair<double, double>> motions;
  std::vector<std::optional<DragPoint>> places;  // asked for after each motion
};

TEST(LayerDrag, FollowsThePointersMotion) {
  const std::vector<Case> cases = {
      {"each motion moves the surface",
       {{10, 6}, {25, -4}},
       {DragPoint{110, 206}, DragPoint{135, 202}}},
      {"no motion, no move", {{0, 0}}, {std::nullopt}},
      // A slow drag reports fractions of a pixel: they add up rather than round away.
      {"fractions add up",
       {{0.4, 0}, {0.4, 0}, {0.4, 0}},
       {std::nullopt, DragPoint{101, 200}, std::nullopt}},
      {"back to the start", {{-3, 2}, {3, -2}}, {DragPoint{97, 202}, kStart}},
  };
  for (const auto& test : cases) {
    LayerDrag drag;
    drag.start(kStart);
    for (std::size_t i = 0; i < test.motions.size(); ++i) {
      auto [dx, dy] = test.motions[i];
      EXPECT_EQ(drag.pointer_moved(dx, dy), test.places[i]) << test.name << ", motion " << i;
    }
  }
}

// Motion moves nothing before a drag or after its release; a new drag counts from its own start.
TEST(LayerDrag, OnlyWhileTheButtonIsDown) {
  LayerDrag drag;
  EXPECT_EQ(drag.pointer_moved(5, 5), std::nullopt);
  drag.start(kStart);
  EXPECT_EQ(drag.pointer_moved(5, 5), (DragPoint{105, 205}));
  drag.end();
  EXPECT_FALSE(drag.active());
  EXPECT_EQ(drag.pointer_moved(5, 5), std::nullopt);
  drag.start({105, 205});
  EXPECT_EQ(drag.pointer_moved(1, 0), (DragPoint{106, 205}));
}

}  // namespace
}  // namespace quellmora::shell
