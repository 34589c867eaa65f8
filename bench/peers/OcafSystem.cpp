// The established peer: one OCAF document in the "BinOcaf" binary format, one label per record
// under the document's main label (tags from TDF_TagSource::NewChild), each with a
// TDataStd_Integer and a TDataStd_Name. The peer has no per-label 16-byte identifier of its
// own, so it stores none. Lookups go through TDF_Label::FindChild, which walks the children.
#include <string>

#include <BinDrivers.hxx>
#include <PCDM_ReaderStatus.hxx>
#include <PCDM_StoreStatus.hxx>
#include <Standard_Handle.hxx>
#include <TCollection_ExtendedString.hxx>
#include <TDF_ChildIterator.hxx>
#include <TDF_Label.hxx>
#include <TDF_TagSource.hxx>
#include <TDataStd_Integer.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Application.hxx>
#include <TDocStd_Document.hxx>

#include "PeerSystem.h"

namespace peers {
namespace {

class OcafSystem : public System {
 public:
  OcafSystem() : app_(new TDocStd_Application()) { BinDrivers::DefineFormat(app_); }
  ~OcafSystem() override { destroy(); }

  const char* name() const override { return "ocaf"; }
  const char* fileExtension() const override { return ".cbf"; }

  bool create(Workload const& w) override {
    app_->NewDocument(TCollection_ExtendedString("BinOcaf"), doc_);
    if (doc_.IsNull()) return fail("no document");
    TDF_Label root = doc_->Main();
    for (Input const& in : w.inputs) {
      TDF_Label label = TDF_TagSource::NewChild(root);
      TDataStd_Integer::Set(label, in.number);
      TDataStd_Name::Set(label, TCollection_ExtendedString(in.name.c_str()));
    }
    return true;
  }

  bool find(std::vector<std::int32_t> const& keys, std::size_t count,
            std::int64_t& sum) override {
    TDF_Label root = doc_->Main();
    Handle(TDataStd_Integer) value;
    for (std::size_t i = 0; i < count; ++i) {
      TDF_Label label = root.FindChild(keys[i], Standard_False);
      if (label.IsNull() || !label.FindAttribute(TDataStd_Integer::GetID(), value))
        return fail("key " + std::to_string(keys[i]) + " not found");
      sum += value->Get();
    }
    return true;
  }

  bool iterate(std::int64_t& sum, std::int64_t& records) override {
    Handle(TDataStd_Integer) value;
    for (TDF_ChildIterator it(doc_->Main(), Standard_False); it.More(); it.Next()) {
      if (!it.Value().FindAttribute(TDataStd_Integer::GetID(), value)) continue;
      sum += value->Get();
      ++records;
    }
    return true;
  }

  bool save(std::string const& path) override {
    const PCDM_StoreStatus s = app_->SaveAs(doc_, TCollection_ExtendedString(path.c_str()));
    if (s != PCDM_SS_OK) return fail("SaveAs answered " + std::to_string(static_cast<int>(s)));
    return true;
  }

  bool reopen(std::string const& path) override {
    const PCDM_ReaderStatus s = app_->Open(TCollection_ExtendedString(path.c_str()), doc_);
    if (s != PCDM_RS_OK) return fail("Open answered " + std::to_string(static_cast<int>(s)));
    return true;
  }

  bool holds(Input const& in) override {
    TDF_Label label = doc_->Main().FindChild(in.key, Standard_False);
    Handle(TDataStd_Integer) value;
    Handle(TDataStd_Name) name;
    if (label.IsNull() || !label.FindAttribute(TDataStd_Integer::GetID(), value) ||
        !label.FindAttribute(TDataStd_Name::GetID(), name))
      return false;
    return value->Get() == in.number &&
           name->Get() == TCollection_ExtendedString(in.name.c_str());
  }

  // The application drops the document from its session; the last handle frees it.
  void destroy() override {
    if (doc_.IsNull()) return;
    app_->Close(doc_);
    doc_.Nullify();
  }
  bool holdsModel() const override { return !doc_.IsNull(); }

  // FindChild walks the children from the first: a sample of the keys, so that one pass stays
  // near 2e8 label visits at any size.
  std::size_t lookups(Workload const& w) const override {
    const std::size_t n = static_cast<std::size_t>(w.n);
    std::size_t k = n ? static_cast<std::size_t>(200000000) / n : 0;
    if (k < 200) k = 200;
    return k < w.keys.size() ? k : w.keys.size();
  }

 private:
  Handle(TDocStd_Application) app_;
  Handle(TDocStd_Document) doc_;
};

}  // namespace

std::unique_ptr<System> makeOcaf() { return std::make_unique<OcafSystem>(); }

}  // namespace peers
