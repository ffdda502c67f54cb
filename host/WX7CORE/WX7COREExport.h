// Export macro of the base-framework stand-in library.
#pragma once
#define WX7CORE_API __attribute__((visibility("default")))
