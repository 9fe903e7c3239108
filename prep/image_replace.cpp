/*
 * Helpers that compare a companion image's shape to an image and swap in a rebuilt image while
 * keeping the original's bookkeeping.
 */
#include "prep/image_replace.h"

#include <string>
#include <utility>

bool is_grey_image_like(const Image& candidate, const Image& image) {
  return candidate.IsGrayScale() && candidate.GetWidth() == image.GetWidth() &&
         candidate.GetHeight() == image.GetHeight();
}

void take_place(Image& image, Image&& replacement) {
  // These are read before the move assignment, which would overwrite them with the replacement's.
  std::string error = image.GetLastError();
  const int32_t progress = image.GetProgress();
  const int32_t escape = image.GetEscape();
  image = std::move(replacement);
  image.SetLastError(std::move(error));
  image.SetProgress(progress);
  image.SetEscape(escape);
}
