// The status sensors' values, read from the unit in one go on the thread
// that owns the connection: the firmware version and what the selected
// source sends (video format, colour format, HDR kind, audio channels).
#pragma once

#include <map>
#include <string>

namespace solvic::cli::mqtt {

struct SensorReading {
  bool answered = false;  // the unit gave its firmware version
  std::string reason;     // why not, when it did not
  // Sensor object id (as in sensorEntities()) -> value; a sensor whose read
  // failed this time is missing (its last value stands).
  std::map<std::string, std::string> values;
};

// Calls the library: run it on the worker's thread only.
SensorReading readSensors();

}  // namespace solvic::cli::mqtt
