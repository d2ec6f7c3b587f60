// The vertex record OpenSubdiv's primvar refiner interpolates: a position.
#pragma once

struct TOsdVertex {
    float P[3];
    void Clear() { P[0] = P[1] = P[2] = 0.0f; }
    void AddWithWeight(const TOsdVertex& src, float weight)
    {
        for (int i = 0; i < 3; ++i) P[i] += weight * src.P[i];
    }
};
