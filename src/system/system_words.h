#pragma once

#include <QString>
#include <cstring>

// The system's own words for an error number ("No such file or directory").
namespace SystemWords
{

inline QString forError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace SystemWords
