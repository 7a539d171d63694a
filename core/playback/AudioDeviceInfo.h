#pragma once

#include <string>

namespace tavro::app
{

/** The audio output's status as the engine reports it. */
struct AudioDeviceInfo
{
    std::string typeName;    // the current device type; empty when none is selected
    std::string deviceName;  // the open output device; empty without a device
    double sampleRate = 0.0; // Hz; 0 without a device
    int bufferSize = 0;      // samples; 0 without a device
    int outputChannels = 0;  // active output channels; 0 without a device
    double cpuUsage = 0.0;   // the device manager's load estimate, 0..1
    int underruns = 0;       // see AudioEngine
    bool isOpen = false;
};

} // namespace tavro::app
