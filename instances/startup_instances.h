#pragma once
// Window sets: launch specs, the saved window set, the runtime heartbeat
// registry, instance discovery, saving the open windows and restoring the
// sibling windows at start.
#include "instances/instance_discovery.h"
#include "instances/launch_spec.h"
#include "instances/runtime_heartbeat.h"
#include "instances/sibling_restore.h"
#include "instances/window_set_file.h"
#include "instances/window_set_save.h"
