#pragma once
// Where the rider layer reads and decodes a rider file: inside the tick that first shows
// the actor (the headless tools, whose frames must not depend on timing) or on a worker
// thread, the tick only taking the finished figure (the game).

namespace rider {

enum class FigureWork { InUpdate, Background };

}  // namespace rider
