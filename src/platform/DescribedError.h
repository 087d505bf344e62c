#pragma once

#include "platform/LocalizedError.h"

#include <QByteArray>
#include <QString>

namespace voxlet::platform {

// An error that is its user text and nothing more; what() gives the same text in UTF-8. The
// destructor is its key function: defined in voxlet_platform, it puts the vtable and type
// information in that one library.
class DescribedError : public LocalizedError {
public:
    explicit DescribedError(QString description);
    DescribedError(const DescribedError&) = default;
    DescribedError(DescribedError&&) = default;
    DescribedError& operator=(const DescribedError&) = default;
    DescribedError& operator=(DescribedError&&) = default;
    ~DescribedError() override;

    QString localizedDescription() const override;
    const char* what() const noexcept override;

private:
    QString m_description;
    QByteArray m_what;
};

} // namespace voxlet::platform
