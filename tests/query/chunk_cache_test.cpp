// The server cursors' chunk cache against a plain model: a std::map of what should be
// held, dropped by the farthest-chunk rule, over random keeps, drops and finds, chunks
// kept again in place included.

#include "platform/query/chunk_cache.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>

namespace tableclip {
namespace {

struct SizedChunk {
  int id = 0;  // which keep made it
  std::size_t bytes = 0;
  std::size_t Bytes() const { return bytes; }
};

TEST(ChunkCache, HoldsWhatAPlainModelHolds) {
  for (const std::size_t budget : {std::size_t{1}, std::size_t{300}, std::size_t{2000}}) {
    SCOPED_TRACE(budget);
    ChunkCache<SizedChunk> cache(budget);
    std::map<std::int64_t, SizedChunk> model;
    std::size_t model_bytes = 0;
    std::mt19937 random(7);
    for (int step = 0; step < 4000; ++step) {
      SCOPED_TRACE(step);
      const std::int64_t index = std::uniform_int_distribution<std::int64_t>(0, 15)(random);
      const int action = std::uniform_int_distribution<int>(0, 9)(random);
      if (action < 5) {
        const SizedChunk chunk{step, std::uniform_int_distribution<std::size_t>(1, 200)(random)};
        if (const auto old = model.find(index); old != model.end()) {
          model_bytes -= old->second.bytes;
        }
        model[index] = chunk;
        model_bytes += chunk.bytes;
        while (model_bytes > budget && model.size() > 1) {
          const auto victim =
              model.find(FarthestChunk(model.begin()->first, model.rbegin()->first, index));
          model_bytes -= victim->second.bytes;
          model.erase(victim);
        }
        const SizedChunk* kept = cache.Keep(index, chunk);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->id, step);
      } else if (action < 6) {
        if (const auto held = model.find(index); held != model.end()) {
          model_bytes -= held->second.bytes;
          model.erase(held);
        }
        cache.Drop(index);
      } else if (action == 9 && step % 40 < 4) {
        model.clear();
        model_bytes = 0;
        cache.Clear();
      }
      // Every chunk as the model has it, the one last found (the hint) included.
      const SizedChunk* found = cache.Find(index);
      const auto expected = model.find(index);
      ASSERT_EQ(found != nullptr, expected != model.end());
      if (found) {
        EXPECT_EQ(found->id, expected->second.id);
      }
      ASSERT_EQ(cache.Count(), model.size());
      ASSERT_EQ(cache.Bytes(), model_bytes);
    }
  }
}

}  // namespace
}  // namespace tableclip
