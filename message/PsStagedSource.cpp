/*
 * Reads a staged file up to its recorded size and compares the real size at both ends of the pass,
 * with Pos telling where the pass stands.
 */
#include "PsStagedSource.h"

#include <algorithm>

void TPsStagedSource::CheckSize() {
  if (File.Size() != Expected) throw EPsAttachmentChanged();
}

int64_t TPsStagedSource::Read(void* buffer, int64_t count) {
  if (Pos == 0) CheckSize();
  // Bytes beyond Expected are never asked for; growth is noticed by CheckSize instead.
  const int64_t wanted = std::min(count, Expected - Pos);
  if (wanted <= 0) return 0;
  const int64_t got = File.Read(buffer, wanted);
  if (got <= 0) throw EPsAttachmentChanged();
  Pos += got;
  if (Pos == Expected) CheckSize();
  return got;
}

int64_t TPsStagedSource::Seek(int64_t offset, TPsSeekOrigin origin) {
  const int64_t base = origin == TPsSeekOrigin::Begin ? 0 : origin == TPsSeekOrigin::Current ? Pos : Expected;
  const int64_t target = std::clamp<int64_t>(base + offset, 0, Expected);
  const int64_t reached = File.Seek(target, TPsSeekOrigin::Begin);
  // A failed seek leaves Pos as it was.
  if (reached < 0) return reached;
  Pos = reached;
  return Pos;
}
