// Export macro of the kernel-services stand-in library.
#pragma once
#define ZOROZOKERNEL_API __attribute__((visibility("default")))
