// The fixture of the host tests: the host started, its action manager installed, a fresh
// folder per test, and every database closed again afterwards.
#ifndef MODELDB_TESTS_HOST_HOST_FIXTURE_H
#define MODELDB_TESTS_HOST_HOST_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "host/HostActions.h"
#include "host/HostInit.h"
#include "host/HostInspect.h"
#include "host/HostIo.h"
#include "host/HostModel.h"

class HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { hostInit(); }

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    // Of this run alone: other builds on the machine run the same tests at the same time.
    static const std::string run = std::to_string(std::random_device()());
    dir_ = (std::filesystem::path(::testing::TempDir()) / ("modeldb_host_" + run + "_" + name))
               .string();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    docs_ = hostSampleDocuments(dir_);
  }

  void TearDown() override {
    refs_.clear();
    DbDatabaseMgr::the().clear();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Opens `doc`'s database empty; the fixture keeps the reference.
  DbDatabase& Create(ApiDocumentRef const& doc) {
    refs_.push_back(hostCreate(doc));
    return refs_.back()->database();
  }

  // The sample: both libraries and the plant (with a change observer on every station).
  void BuildSample(HostSampleShape const& shape = HostSampleShape()) {
    DbDatabase& tooling = Create(docs_.tooling);
    hostBuildTooling(tooling);
    DbDatabase& resources = Create(docs_.resources);
    hostBuildResources(resources, docs_.tooling);
    DbDatabase& plant = Create(docs_.plant);
    hostBuildPlant(plant, docs_.resources, docs_.tooling, shape, &act_);
  }

  DbDatabase& Plant() { return refs_[2]->database(); }

  // Saves every database the fixture holds.
  void SaveAll() {
    for (auto& ref : refs_) {
      HostIoResult r;
      ASSERT_TRUE(hostSave(ref->database(), HostSaveOptions(), r)) << r.text();
    }
  }

  static std::string ReadBytes(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteBytes(std::string const& path, std::string const& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  static std::size_t OpenDatabases() {
    RWClassicTValOrderedVector<DbDatabase*> all;
    DbDatabaseMgr::the().getAllDatabases(all);
    return all.entries();
  }

  HostActionManager actions_;
  HostChangeAct act_;
  std::string dir_;
  HostSampleDocuments docs_;
  std::vector<std::unique_ptr<DbDatabaseRef>> refs_;
};

#endif  // MODELDB_TESTS_HOST_HOST_FIXTURE_H
