// Shaders over blobs run one invocation per element (pixel x, row y, group
// of four channels z); the local size comes from the back end.
layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z_id = 2) in;
