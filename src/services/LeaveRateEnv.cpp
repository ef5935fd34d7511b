#include "services/LeaveRateEnv.h"

namespace services {

LeaveRateEnv& leaveRateEnv() {
    static LeaveRateEnv env;
    return env;
}

void setLeaveRateEnv(LeaveRateEnv env) { leaveRateEnv() = std::move(env); }

}  // namespace services
