-- wrk: every request a tile of its own, in an order that samples the
-- region of the Mandelbrot set evenly from the first request on, so that a
-- short run and a long one meet the same mix of cheap and dear tiles.
--   wrk -s serve_tiles.lua ...            every tile once (rendered)
--   TILES=256 wrk -s serve_tiles.lua ...  the same 256 tiles again and again (cached)
local level = 10
local first_x, first_y, side = 0, 192, 640          -- re -2 .. 0.5, im -1.25 .. 1.25
local total = side * side
local prime = 7919                                   -- no factor of total: a permutation
local repeat_after = tonumber(os.getenv("TILES") or "0")
local all_threads = {}
local thread_count = 0

function setup(thread)
  thread:set("id", thread_count)
  thread_count = thread_count + 1
  table.insert(all_threads, thread)
  for _, t in ipairs(all_threads) do t:set("thread_total", #all_threads) end
end

local counter = 0
function request()
  local index = id + counter * thread_total
  counter = counter + 1
  if repeat_after > 0 then index = index % repeat_after end
  local k = (index * prime) % total
  local x, y = first_x + k % side, first_y + math.floor(k / side)
  return wrk.format("GET", string.format("/v1/mandelbrot2/500/0,0/1,3,7/%d/%d/%d.png", level, x, y))
end
