#pragma once
// Window sets: launch specs, the saved window set, the runtime heartbeat
// registry and instance discovery.
#include "instances/instance_discovery.h"
#include "instances/launch_spec.h"
#include "instances/runtime_heartbeat.h"
#include "instances/window_set_file.h"
