#pragma once

// The local message server's paths, shared with the demo host that writes them
// into its url_config.ini. Each configured URL carries the product id in its query.
namespace ServerRoutes {
inline constexpr char kBind[] = "/api/guest/check-bind";
inline constexpr char kList[] = "/api/messages";
inline constexpr char kById[] = "/api/messages/by-id";
inline constexpr char kUpdate[] = "/api/plugin/update";
inline constexpr char kPackagePrefix[] = "/packages/";
inline constexpr char kPicturePrefix[] = "/img/";
inline constexpr char kProductIdQuery[] = "?information_sources=";
inline constexpr char kDefaultProductId[] = "1001";
}
