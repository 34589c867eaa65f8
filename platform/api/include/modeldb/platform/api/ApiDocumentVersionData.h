// ApiDocumentVersionData: the core API's record of the format version a document was written
// in: its number, its enumeration value, a display string and the platform that wrote it.
#ifndef PLATFORM_API_APIDOCUMENTVERSIONDATA_H
#define PLATFORM_API_APIDOCUMENTVERSIONDATA_H

#include <modeldb/platform/rw/cstring.h>

class ApiDocumentVersionData {
 public:
  // The known document versions; v0 stands for no known version.
  enum Version : int {
    v0, v1, v2, v3, v4, v5, v6, v7, v8, v9,
    v10, v11, v12, v13, v14, v15, v16, v17, v18, v19,
    v20, v21, v22, v23, v24, v25, v26, v27, v28, v29,
    v30, v31, v32, v33, v34, v35, v36, v37, v38, v39,
    v40, v41, v42, v43, v44, v45, v46, v47, v48, v49,
    v50, v51, v52, v53,
    unknownVersion = v0,
    lastVersion = v53
  };
  // Platform codes of the build that wrote a document.
  enum Platform : int { unknownPlatform = 0, unixPlatform = 1, windowsPlatform = 2 };

  ApiDocumentVersionData() = default;

  int versionNumber() const { return versionNumber_; }
  Version version() const { return version_; }
  const RWClassicCString& displayString() const { return displayString_; }
  int platformCode() const { return platformCode_; }

  void setVersionNumber(int n) { versionNumber_ = n; }
  void setVersion(Version v) { version_ = v; }
  void setDisplayString(const RWClassicCString& s) { displayString_ = s; }
  void setPlatformCode(int code) { platformCode_ = code; }

  friend bool operator==(const ApiDocumentVersionData& a, const ApiDocumentVersionData& b) {
    return a.versionNumber_ == b.versionNumber_ && a.version_ == b.version_ &&
           a.displayString_ == b.displayString_ && a.platformCode_ == b.platformCode_;
  }
  friend bool operator!=(const ApiDocumentVersionData& a, const ApiDocumentVersionData& b) {
    return !(a == b);
  }

 private:
  int versionNumber_ = 0;
  Version version_ = v0;
  RWClassicCString displayString_;
  int platformCode_ = unknownPlatform;
};

#endif  // PLATFORM_API_APIDOCUMENTVERSIONDATA_H
