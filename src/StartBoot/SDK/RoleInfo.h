#pragma once
#include "StartBoot/SDK/SdkText.h"

namespace corvelsdk {

// A role report. Every field is text (levels, balances, power and times travel as their
// text); serverGroup and serverArea are carried but never sent.
class RoleInfo {
public:
    Text serverId;
    Text serverName;
    Text serverGroup;
    Text serverArea;
    Text roleId;
    Text roleName;
    Text roleLevel;
    Text vipLevel;
    Text roleBalance;
    Text roleGender;
    Text rolePower;
    Text roleCreateTime;
    Text partyId;
    Text partyName;
    Text professionId;
    Text profession;
    Text partyRoleId;
    Text partyRoleName;
    Text friendlist;
    Text appServerId;
};

}  // namespace corvelsdk
