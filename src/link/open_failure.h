#pragma once

#include <QString>

// Why the system would not open a device, as far as it can be told apart: another program
// holds it, the system's access rights refuse it, or anything else (missing, broken).
struct OpenFailure {
    enum class Cause { Other, Busy, Denied };

    QString device;
    QString reason; // the system's own words
    Cause cause = Cause::Other;
    QString holder;            // Busy: "picocom, process 1234" where the system names it
    QString lockFile;          // Busy: the lock file that keeps the device, where one does
    bool notALockFile = false; // Busy: that path holds no lock file (a pipe, a link, a folder)
    QString group;             // Denied: the group that owns the device
    bool inGroup = false;      // Denied: whether the user is a member of it already
};

// Why a busy device was refused, in a sentence: the program holding it where the system names
// it; otherwise the lock file in the way, and how to clear it.
QString busyReason(const OpenFailure& failure);

// What the user is told beside "unable to open communications port": the device tried and why
// it did not open. A device in use says so, with the program holding it where known; advice
// to join the device's group is given only to a user refused by the access rights who is not
// in that group yet. Lines are split by CR.
QString openFailureDetail(const OpenFailure& failure);
