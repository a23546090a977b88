/*
 * Predicts a move job by carrying it out on a copy of the database image. From-names are resolved
 * first, then to-names, which may append records to the name file; the surviving pairs become name
 * indices and are applied to the chosen places of the individuals, then to the marriage place.
 * Both public predictions share this routine and differ only in whether the writes of the pass are
 * kept. The edit of a single file image uses the same per-record step.
 */
#include "support/move_model.h"

#include <stdexcept>
#include <utility>

#include "support/name_oracle.h"
#include "support/paf_layout.h"

namespace toposhift::testing {
namespace {

const std::string kFromNotFound = " not found. ";
const std::string kPressAnyKey = "Press any key to continue...";

std::size_t offsetOf(int level) { return 2 * static_cast<std::size_t>(level - 1); }

// One record: each pair in turn on each place, the source level emptied, the target written.
void moveRecord(Bytes& record, const std::vector<std::size_t>& places, int fromLevel,
                int toLevel, const std::vector<ModelPair>& pairs) {
  // Pairs form the outer loop, so a later pair sees what an earlier one wrote. With equal levels,
  // pairs 5 to 7 and 7 to 9 turn a 5 into 7 and then into 9.
  for (const ModelPair& pair : pairs) {
    for (std::size_t p : places) {
      if (wordOf(record, p + offsetOf(fromLevel)) != pair.from) continue;
      // The source is emptied first because both levels may be the same word; the other order
      // would leave 0 there instead of the target name.
      setWordOf(record, p + offsetOf(fromLevel), 0);
      setWordOf(record, p + offsetOf(toLevel), pair.to);
    }
  }
}

}  // namespace

Bytes moved(Bytes file, std::size_t length, const std::vector<std::size_t>& places, int fromLevel,
            int toLevel, const std::vector<ModelPair>& pairs, bool secondRecordOnly) {
  // Division drops a partial last record: 200 bytes at length 92 give 2 records, and the last 16
  // bytes stay as they were.
  const std::size_t count = file.size() / length;
  for (std::size_t n = 2; n <= count; ++n) {
    Bytes record = recordOf(file, length, n);
    moveRecord(record, places, fromLevel, toLevel, pairs);
    std::copy(record.begin(), record.end(),
              file.begin() + static_cast<std::ptrdiff_t>((n - 1) * length));
    if (secondRecordOnly) break;
  }
  return file;
}

namespace {

JobPrediction predict(const DatabaseImage& before, const MoveJobRequest& request,
                      bool keepPassWrites) {
  if (request.fromLevel < 1 || request.fromLevel > 4 || request.toLevel < 1 ||
      request.toLevel > 4 || request.pairs.size() > 10) {
    throw std::invalid_argument("a move request the dialog would not take");
  }
  JobPrediction out;
  DatabaseImage image = before;
  if (!openForResolution(image, out)) return out;
  Bytes& names = *image.names;

  // Both fields are 1-based record numbers. A from of 0 marks a pair that has dropped out.
  struct Resolved {
    std::size_t from = 0;
    std::size_t to = 0;
  };
  std::vector<Resolved> resolved(request.pairs.size());
  std::size_t missing = 0;
  // Every from-name is looked up before any to-name is appended, so a name that only this job adds
  // is not found as a from-name.
  for (std::size_t j = 0; j < request.pairs.size(); ++j) {
    const std::string& from = request.pairs[j].first;
    const NameWalk found = walkNames(names, folded(from), true);
    if (found.end == WalkEnd::Found) {
      resolved[j].from = found.record;
      continue;
    }
    out.lines.push_back(from + (found.end == WalkEnd::NotFound ? kFromNotFound
                                                               : refusalLine(AppendEnd::Damaged)));
    ++missing;
  }
  for (std::size_t j = 0; j < request.pairs.size(); ++j) {
    // A pair without its from-name must not append its to-name.
    if (resolved[j].from == 0) continue;
    const std::string& to = request.pairs[j].second;
    if (to.empty()) {
      out.lines.push_back(to + kEmptyNameLine);
      resolved[j].from = 0;
      ++missing;
      continue;
    }
    const NameWalk found = walkNames(names, folded(to), false);
    if (found.end == WalkEnd::Found) {
      resolved[j].to = found.record;
      continue;
    }
    AppendEnd appended = AppendEnd::Damaged;
    if (found.end == WalkEnd::NotFound) {
      appended = appendName(names, to, found, out.writes, resolved[j].to);
      if (appended == AppendEnd::Inserted) continue;
      if (appended == AppendEnd::NoHeader) {
        out.end = JobEnd::NotFound;
        out.after = image;
        return out;
      }
    }
    out.lines.push_back(to + refusalLine(appended));
    resolved[j].from = 0;
    ++missing;
  }
  // Any line below the dialog holds the job until a key is pressed, so that it can be read.
  if (!out.lines.empty()) {
    out.lines.insert(out.lines.end(), {"", kPressAnyKey});
    out.waitsForKey = true;
  }

  std::vector<ModelPair> acting;
  for (const Resolved& pair : resolved) {
    if (pair.from == 0) continue;
    acting.push_back(ModelPair{static_cast<std::uint16_t>(pair.from - 1),
                               static_cast<std::uint16_t>(pair.to - 1)});
  }
  std::vector<std::size_t> individualPlaces;
  for (std::size_t k = 0; k < kIndividualPlaces.size(); ++k) {
    if (!request.excluded[k]) individualPlaces.push_back(kIndividualPlaces[k]);
  }
  // Also true for a request without pairs, since 0 equals 0.
  const bool firstRecordOnly = missing == request.pairs.size();
  const auto edit = [&](const std::vector<std::size_t>& places) {
    // The list of places is copied into the returned edit, which therefore does not depend on the
    // caller's temporary list.
    return [&, places](Bytes& record) {
      moveRecord(record, places, request.fromLevel, request.toLevel, acting);
    };
  };
  std::vector<RecordWrite>* writes = keepPassWrites ? &out.writes : nullptr;
  passOverFile(image, DataFileId::Individuals, writes, firstRecordOnly, edit(individualPlaces));
  passOverFile(image, DataFileId::Marriages, writes, firstRecordOnly, edit({kMarriagePlace}));
  out.after = std::move(image);
  return out;
}

}  // namespace

JobPrediction predictMoveJob(const DatabaseImage& before, const MoveJobRequest& request) {
  return predict(before, request, true);
}

DatabaseImage movedDatabase(const DatabaseImage& before, const MoveJobRequest& request) {
  return predict(before, request, false).after;
}

}  // namespace toposhift::testing
