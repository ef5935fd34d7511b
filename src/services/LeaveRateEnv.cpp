/*
 * Holds one shared environment, empty at first; setting it also registers a reset that empties it
 * again.
 */
#include "services/LeaveRateEnv.h"

#include "runtime/Reset.h"

namespace services {

LeaveRateEnv& leaveRateEnv() {
    static LeaveRateEnv env;
    return env;
}

void setLeaveRateEnv(LeaveRateEnv env) {
    rt::onReset("leave and rating environment", [] { leaveRateEnv() = LeaveRateEnv{}; });
    leaveRateEnv() = std::move(env);
}

}  // namespace services
