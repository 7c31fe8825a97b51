#pragma once

/// The manager's load state, as the window and the host read it.
namespace LoadState {
constexpr int NotLoaded = -1;
constexpr int Loading = 0;
constexpr int Loaded = 1;
constexpr int Failed = 2;
}
