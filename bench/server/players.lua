-- wrk script: 1000 distinct players poll manageuser.php; one request in twenty is a building
-- placement and one in twenty an army upload. Every answer is checked against its format.
-- Prints one line "RESULT requests seconds polls p50_ms p99_ms bad" at the end.
local players = 1000
local threads = {}
local counter = 1

function setup(thread)
  thread:set("id", counter)
  table.insert(threads, thread)
  counter = counter + 1
end

function init(args)
  only_polls = args[1] == "polls-only"
  n = 0
  polls = 0
  bad = 0
  seed = id * 7919
end

local function form(fields)
  return table.concat(fields, "&")
end

local headers = { ["Content-Type"] = "application/x-www-form-urlencoded" }

function request()
  n = n + 1
  local player = "bench-" .. ((n * 7 + id * 131) % players)
  local kind = only_polls and 0 or n % 20
  if kind == 5 then
    local x = ((n * 3) % 9 - 4) * 20
    local z = ((n * 5) % 9 - 4) * 20
    return wrk.format("POST", "/building.php?tick=1", headers,
      form({ "localID=" .. player, "building=B%3B5", "posx=" .. x, "posz=" .. z }))
  elseif kind == 15 then
    return wrk.format("POST", "/units.php?tick=2", headers,
      form({ "units=0%3B20%3B-60*1%3B-60%3B-60*", "localID=" .. player }))
  end
  polls = polls + 1
  return wrk.format("POST", "/manageuser.php?tick=3", headers,
    form({ "localID=" .. player, "version=20200408", "nickname=P", "buypower=0", "buymetal=0",
           "buyunit=-1", "email=e", "tuto=0", "devicemodel=d", "playedTime=0", "fps=60" }))
end

function response(status, headers, body)
  if status ~= 200 then
    bad = bad + 1
    return
  end
  local user = body:match("^%d+;%d+;[%d%.]+;[%d%.]+;%d+$")
  local list = body == "" or body:match("^[%d;%-#]+#$")
  local units = body == "ok" or body:match("^ok: %d+ units not owned were dropped$")
  if not (user or list or units) then bad = bad + 1 end
end

function done(summary, latency, requests)
  local polls_total, bad_total = 0, 0
  for _, t in ipairs(threads) do
    polls_total = polls_total + t:get("polls")
    bad_total = bad_total + t:get("bad")
  end
  bad_total = bad_total + summary.errors.connect + summary.errors.read + summary.errors.write +
              summary.errors.status + summary.errors.timeout
  io.write(string.format("RESULT %d %.3f %d %.3f %.3f %d\n", summary.requests,
    summary.duration / 1e6, polls_total, latency:percentile(50) / 1000,
    latency:percentile(99) / 1000, bad_total))
end
