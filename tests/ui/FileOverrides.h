// Read-only folders that stop the test also when it runs as root: while an
// object lives, the calling thread (and any thread it starts) lacks the
// capabilities that let root past file permissions. Only the effective set
// changes, so they come back at the end; capabilities belong to a thread, so
// the rest of the process keeps them.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class WithoutFileOverrides {
public:
    WithoutFileOverrides() {
        if (syscall(SYS_capget, &header, saved) != 0) return;
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        changed = syscall(SYS_capset, &header, lowered) == 0;
    }
    ~WithoutFileOverrides() {
        if (changed) syscall(SYS_capset, &header, saved);
    }
    WithoutFileOverrides(const WithoutFileOverrides&) = delete;
    WithoutFileOverrides& operator=(const WithoutFileOverrides&) = delete;

private:
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
    bool changed = false;
};
