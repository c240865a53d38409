#pragma once
// Initialises the resource package for the current play mode; in host mode against the main
// and fall-back asset hosts of the service record. Moves the start-up bar from 0 to 0.5.
#include <string>

#include "assets/parameters.h"
#include "engine/routine.h"
#include "StartBoot/StateNodes/NodeSupport.h"

class FsmInitializePackage : public StartBoot::PatchNodes::PatchStateNode {
public:
    // Where the package's files live on the asset hosts:
    // <host>/Android/<shortTs>/<package>/<client version>/<file>.
    class RemoteServices : public assets::IRemoteAddresses {
    public:
        explicit RemoteServices(std::string packageName);
        std::string MainAddress(const std::string& fileName) override;
        std::string FallbackAddress(const std::string& fileName) override;

        const std::string& DefaultHostServer() const { return _defaultHostServer; }
        const std::string& FallbackHostServer() const { return _fallbackHostServer; }

        // Base address of one host: a host address ending in "=" takes the rest directly.
        static std::string HostBase(const std::string& hostPath, const std::string& shortTs,
                                    const std::string& packageName, const std::string& packageVersion);

    private:
        std::string _defaultHostServer;
        std::string _fallbackHostServer;
        std::string _packageName;
        std::string _packageVersion;
        std::string _platForm;
    };

    void OnEnter() override;

private:
    engine::Routine InitPackage();
};
