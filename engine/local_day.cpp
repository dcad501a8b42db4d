#include "engine/local_day.h"

#include <memory>
#include <mutex>
#include <optional>

#include "platform/process.h"

namespace tl {

namespace {

// The last day worked out in this process, with the zone it was worked out in.
class LastLocalDay {
 public:
  LocalDay dayOf(objc::Date date) {
    const std::string zone = foundation::localTimeZone();
    {
      std::lock_guard lock(mutex_);
      if (last_ && zone_ == zone && last_->interval.contains(date)) return *last_;
    }
    LocalDay day{foundation::dayInterval(date, zone), foundation::dayString(date)};
    std::lock_guard lock(mutex_);
    zone_ = zone;
    last_ = day;
    return day;
  }

 private:
  std::mutex mutex_;
  std::string zone_;
  std::optional<LocalDay> last_;
};

}  // namespace

LocalDay localDayOf(objc::Date date) {
  return platform::Process::current()
      .singleton<LastLocalDay>([] { return std::make_unique<LastLocalDay>(); })
      .dayOf(date);
}

}  // namespace tl
