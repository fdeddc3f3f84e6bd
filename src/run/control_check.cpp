#include "run/control_check.h"

namespace kelvarin {

int CheckControl(Platform& platform) {
  (void)platform;
  return 0;
}

}  // namespace kelvarin
