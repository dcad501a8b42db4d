// The pet feed's start at launch: 12 s after the app delegate hears that launching finished, once per
// process, a task on the global queue decides whether today's feed (or, on a later launch, the claims and
// the friends fed on every launch) is due and starts it. Why it does not start goes to the log file only.
#pragma once

// Schedules the task 12 s from now on the global default-priority queue; only the first call in a process
// does anything.
void TLSchedulePetFeedLaunchTask();

// The task: skips silently unless the app is active; then needs "petFeedEnabled" and at least one enabled
// feed target; then asks the service which round is due and starts it. A feed round marks the day's
// automatic feed as done whatever its outcome, unless it ended on a later day than it began. Each result
// shows through the pet-feed result toast.
void TLRunPetFeedLaunchTask();
