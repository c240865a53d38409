#pragma once

// Registers every component type of libquorv with engine::ComponentRegistry, so scene files
// can name them. Called once by the client before the first scene loads.
void RegisterQuorvComponents();
