// The wizard's listening graph over the media layer: a worker thread creates the capture graph
// builder, the filter graph and the level meter; the construction waits for it at most 1.5 s and then
// connects the capture pin to the meter, whose output the graph renders.
#pragma once

#include <memory>
#include <string>

#include "camext/audio/level_meter_factory.h"
#include "camext/audio/volume_wizard.h"

namespace camext {

inline constexpr unsigned kWorkerWaitMs = 1500;

// Null without a capture filter (IBaseFilter). Objects the worker has not delivered within `waitMs`
// count as missing for the graph's whole life; the worker releases them when they come late.
std::shared_ptr<WizardGraph> CreateWizardGraph(platform::com::IUnknown* captureFilter,
                                               const std::string& pagesModule, RegistrationTool runTool,
                                               unsigned waitMs = kWorkerWaitMs);

// The system's registration tool: "RegSvr32.exe" in the system folder, run and waited for.
int RunSystemRegistrationTool(const std::vector<std::string>& args);

}  // namespace camext
